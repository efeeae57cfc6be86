// "etv.check": checks a pasted ETV table for openings that drop or jump along
// the grip, remembers the findings for the slot and proposes the evened-out
// table as one pending approval set. Every refusal comes before the state
// changes. Cost: linear in the table's cells; the reply is written straight
// to text.
#include "engine/analysis/etv.h"
#include "engine/core/args.h"
#include "engine/ops/api.h"
#include "engine/tables/approval_text.h"

namespace gearloom {

namespace {

// A config the rider left out lets the profile's table definition pick the
// grip axis; any config given, readable or not, keeps its own (or the default).
GripAxis choose_grip_axis(const Json* config_arg, const EtvConfig& config, const TableDef& def) {
  const bool config_absent = config_arg == nullptr || config_arg->is_null();
  if (!config_absent || !def.grip_axis) return config.grip_axis;
  return *def.grip_axis == "cols" ? GripAxis::cols : GripAxis::rows;
}

}  // namespace

EngineReply op_etv_check(EngineState& state, const Json& args) {
  Result<std::string> slot_name = read_text_arg(args, "slot");
  if (!slot_name) return EngineReply::fail(slot_name.error());
  const Json* config_arg = find_arg(args, "config");
  EtvConfig config = read_etv_config(config_arg).value_or(EtvConfig{});

  Result<const TableSlot*> found = find_table_slot(state.tables, slot_name.value());
  if (!found) return EngineReply::fail(found.error());
  const TableSlot slot = snapshot_slot_table(*found.value());
  const TableDef* def = find_table_def(state.profile.tables, slot.table_id);
  if (def == nullptr || def->kind != TableKind::etv) {
    return EngineReply::fail("ETV check needs an ETV table");
  }
  config.grip_axis = choose_grip_axis(config_arg, config, *def);

  const Rows current = current_table_values(slot);
  const std::uint64_t decimals = table_decimals_by_name(state.profile.tables, slot);
  EtvResult result = check_etv_table(current, decimals, config);
  const std::vector<EtvFinding>& findings = result.findings;
  const EtvFindingIndex by_cell =
      index_etv_findings(findings, current.size(), current.empty() ? 0 : current.front().size());

  // Everything is checked; now the state changes.
  ApprovalSet set = build_pending_changes(
      next_numbered_id(state, "etv"), slot_name.value(), TableKind::etv, decimals,
      ChangeSource::etv, current, result.proposed,
      [&](std::size_t r, std::size_t c) { return etv_change_text(by_cell, r, c); });
  refresh_change_meta(
      set, [&](std::size_t r, std::size_t c) { return etv_change_reason(by_cell, r, c); });

  // The means are written as null when not finite.
  CompactWriter reply;
  reply.reserve(approval_set_text_size(set) + etv_findings_text_size(findings) + 128);
  reply.begin_object();
  reply.key("approval");
  write_approval_set(reply, set);
  reply.key("flags");
  write_etv_findings(reply, findings);
  reply.key("mean_after");
  reply.number(result.mean_after);
  reply.key("mean_before");
  reply.number(result.mean_before);
  reply.end_object();

  state.approvals.insert_or_assign(set.id, std::move(set));
  state.etv_flags.insert_or_assign(slot_name.value(), std::move(result.findings));
  return EngineReply::of_written(reply.take());
}

}  // namespace gearloom
