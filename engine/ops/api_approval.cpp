// Approval operations: show a set, decide one cell at a time, apply the
// accepted cells under the refusal rules (all or nothing), or throw a
// table's edits, pending sets and applied logs away.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "engine/core/args.h"
#include "engine/models/ignadv.h"
#include "engine/ops/api.h"
#include "engine/tables/approval_apply.h"
#include "engine/tables/approval_text.h"

namespace gearloom {

namespace {

// A set can hold a change for every cell of a table, so it is answered as
// text written straight from it rather than through a JSON value.
EngineReply approval_set_reply(const ApprovalSet& set) {
  CompactWriter w;
  w.reserve(approval_set_text_size(set));
  write_approval_set(w, set);
  return EngineReply::of_written(w.take());
}

Result<ApprovalSet*> find_set(EngineState& state, const std::string& id) {
  auto it = state.approvals.find(id);
  if (it == state.approvals.end()) return make_error("No such approval set");
  return &it->second;
}

ApplyLimits limits_for(const EngineState& state, const TableSlot& slot, const std::string& name) {
  ApplyLimits limits;
  if (const TableDef* def = find_table_def(state.profile.tables, slot.table_id)) {
    limits.sane_min = def->value.sane_min;
    limits.sane_max = def->value.sane_max;
  }
  if (auto base = state.ignition_base.find(name); base != state.ignition_base.end()) {
    limits.pinned_base = base->second;
  }
  return limits;
}

std::uint64_t count_accepted(const ApprovalSet& set) {
  return static_cast<std::uint64_t>(std::ranges::count_if(
      set.changes, [](const CellChange& c) { return c.status == ApprovalStatus::accepted; }));
}

// Remembers the logs of an applied fuel or ignition-advance set that changed
// the table: their correction, or what their knock called for, is in it now,
// so a later analysis of the slot leaves them out. A set that changed
// nothing leaves nothing to remember.
void remember_applied_logs(EngineState& state, const ApprovalSet& applied, std::uint64_t accepted) {
  const bool from_logs =
      applied.source == ChangeSource::fuel || applied.source == ChangeSource::ignition_advance;
  if (!from_logs || accepted == 0) return;
  std::vector<FileEntry>& known = state.applied_logs[applied.slot];
  std::set<std::string> listed;
  for (const FileEntry& log : known) listed.insert(log.sha256);
  for (const FileEntry& log : applied.logs) {
    if (listed.insert(log.sha256).second) known.push_back(log);
  }
}

// The applied set's own run becomes the slot's applied history; the slot's
// pending entry goes only when that run left it (a later run's stays).
void promote_set_history(EngineState& state, const ApprovalSet& set) {
  std::optional<IgnitionHistory> own;
  if (auto it = state.ignition_set_memory.find(set.id); it != state.ignition_set_memory.end()) {
    own = std::move(it->second);
    state.ignition_set_memory.erase(it);
  }
  if (auto it = state.ignition_pending_set.find(set.slot);
      it != state.ignition_pending_set.end() && it->second == set.id) {
    state.ignition_memory_pending.erase(set.slot);
    state.ignition_pending_set.erase(it);
  }
  state.ignition_memory.insert_or_assign(set.slot, carry_ignition_history(std::move(own), set));
}

}  // namespace

EngineReply op_approval_get(EngineState& state, const Json& args) {
  Result<std::string> id = read_text_arg(args, "id");
  if (!id) return EngineReply::fail(id.error());
  Result<ApprovalSet*> set = find_set(state, id.value());
  if (!set) return EngineReply::fail(set.error());
  return approval_set_reply(*set.value());
}

EngineReply op_approval_set(EngineState& state, const Json& args) {
  Result<std::string> id = read_text_arg(args, "id");
  if (!id) return EngineReply::fail(id.error());
  Result<ApprovalStatus> status = read_approval_status(find_arg(args, "status"));
  if (!status) return EngineReply::fail(bad_arg("status", status.error()).message);
  Result<ApprovalSet*> set = find_set(state, id.value());
  if (!set) return EngineReply::fail(set.error());
  if (has_arg(args, "all") || has_arg(args, "r0") || has_arg(args, "c0")) {
    return EngineReply::fail("Approval is one cell at a time, by design: send row and col");
  }
  Result<std::size_t> row = read_index_arg(args, "row");
  if (!row) return EngineReply::fail(row.error());
  Result<std::size_t> col = read_index_arg(args, "col");
  if (!col) return EngineReply::fail(col.error());

  bool found = false;
  for (const CellChange& change : set.value()->changes) {
    found = found || (change.row == row.value() && change.col == col.value());
  }
  if (!found) return EngineReply::fail("That cell has no suggested change");
  for (CellChange& change : set.value()->changes) {
    if (change.row == row.value() && change.col == col.value()) change.status = status.value();
  }
  return approval_set_reply(*set.value());
}

EngineReply op_approval_apply(EngineState& state, const Json& args) {
  Result<std::string> id = read_text_arg(args, "id");
  if (!id) return EngineReply::fail(id.error());
  Result<ApprovalSet*> found = find_set(state, id.value());
  if (!found) return EngineReply::fail(found.error());
  const ApprovalSet& set = *found.value();
  Result<const TableSlot*> slot = find_table_slot(state.tables, set.slot);
  if (!slot) return EngineReply::fail(slot.error());

  const TableSlot snapshot = snapshot_slot_table(*slot.value());
  auto checked = check_cells_to_apply(current_table_values(snapshot), set,
                                      limits_for(state, snapshot, set.slot));
  if (auto* refusals = std::get_if<std::vector<CellMessage>>(&checked)) {
    return EngineReply::of(Json{{"ok", false}, {"violations", cell_messages_to_json(*refusals)}});
  }

  // Everything is checked; now the state changes. The set moves whole, every
  // change with the decision it was applied under, so the record can tell
  // what became of each proposal.
  const std::string slot_name = set.slot;
  if (set.source == ChangeSource::ignition_advance) promote_set_history(state, set);
  const std::uint64_t count = count_accepted(set);
  state.tables.at(slot_name).edited = std::move(std::get<Rows>(checked));
  remember_applied_logs(state, set, count);
  state.applied_sets.push_back(std::move(state.approvals.extract(id.value()).mapped()));
  return EngineReply::of(Json{{"ok", true}, {"applied", count}, {"slot", slot_name}});
}

EngineReply op_approval_reset_table(EngineState& state, const Json& args) {
  Result<std::string> name = read_text_arg(args, "slot");
  if (!name) return EngineReply::fail(name.error());
  auto slot = state.tables.find(name.value());
  if (slot == state.tables.end()) return EngineReply::fail("No such table");
  slot->second.edited.reset();
  drop_slot_approvals(state, name.value());
  state.applied_logs.erase(name.value());
  return EngineReply::of(Json{{"ok", true}});
}

}  // namespace gearloom
