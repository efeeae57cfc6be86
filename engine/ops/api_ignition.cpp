// "ignition.check": flags ignition cells that stand out from their
// neighbours, keeps the findings for the tune-session document, and proposes
// the lower suggested values as one pending approval set. Every refusal comes
// before the state changes. Cost: linear in the slot's cells (see ignition.h);
// the reply is written straight to text.
#include "engine/analysis/ignition.h"
#include "engine/core/args.h"
#include "engine/ops/api.h"
#include "engine/tables/approval_text.h"

namespace gearloom {

EngineReply op_ignition_check(EngineState& state, const Json& args) {
  Result<std::string> slot_name = read_text_arg(args, "slot");
  if (!slot_name) return EngineReply::fail(slot_name.error());
  const IgnitionConfig config =
      read_ignition_config(find_arg(args, "config")).value_or(IgnitionConfig{});

  Result<const TableSlot*> found = find_table_slot(state.tables, slot_name.value());
  if (!found) return EngineReply::fail(found.error());
  const TableSlot slot = snapshot_slot_table(*found.value());
  if (find_profile_table_kind(state.profile.tables, slot.table_id) != TableKind::ignition) {
    return EngineReply::fail("Ignition check needs the ignition table");
  }
  const Rows current = current_table_values(slot);
  const std::uint64_t decimals = table_decimals_by_name(state.profile.tables, slot);
  Result<std::vector<IgnitionFinding>> checked =
      check_ignition_outliers(current, decimals, config.threshold_deg);
  if (!checked) return EngineReply::fail(checked.error());
  std::vector<IgnitionFinding>& findings = checked.value();
  const IgnitionFindingIndex by_cell = index_ignition_findings(
      findings, current.size(), current.empty() ? 0 : current.front().size());

  // Everything is checked; now the state changes.
  ApprovalSet set = build_pending_changes(
      next_numbered_id(state, "ign"), slot_name.value(), TableKind::ignition, decimals,
      ChangeSource::ignition, current, apply_ignition_suggestions(current, findings),
      [&](std::size_t r, std::size_t c) { return ignition_change_reason(by_cell, r, c); });
  refresh_change_meta(
      set, [&](std::size_t r, std::size_t c) { return ignition_change_meta(by_cell, r, c); });

  CompactWriter reply;
  reply.reserve(approval_set_text_size(set) + ignition_findings_text_size(findings) + 64);
  reply.begin_object();
  reply.key("approval");
  write_approval_set(reply, set);
  reply.key("flags");
  write_ignition_findings(reply, findings);
  reply.end_object();

  state.ignition_flags.insert_or_assign(slot_name.value(), std::move(findings));
  state.approvals.insert_or_assign(set.id, std::move(set));
  return EngineReply::of_written(reply.take());
}

}  // namespace gearloom
