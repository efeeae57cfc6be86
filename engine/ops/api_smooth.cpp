// "smooth.propose": proposes a smoothed copy of a pasted table as one pending
// approval set. Border cells (by the settings) and the cells the last fuel
// analysis of the same slot backed with plenty of samples stay as they are;
// ignition tables are refused. Every refusal comes before the state changes.
// The reply is written straight to text: its size is what a call costs.
#include "engine/analysis/smooth.h"
#include "engine/core/args.h"
#include "engine/ops/api.h"
#include "engine/tables/approval_text.h"

namespace gearloom {

namespace {

// Cells the last fuel analysis of this same slot backed with enough samples.
CellMask sample_pins(const std::optional<FuelRun>& run, const std::string& slot) {
  if (!run || run->slot != slot) return {};
  return well_sampled_mask(run->result.cells);
}

}  // namespace

EngineReply op_smooth_propose(EngineState& state, const Json& args) {
  Result<std::string> slot_name = read_text_arg(args, "slot");
  if (!slot_name) return EngineReply::fail(slot_name.error());
  const SmoothConfig config = read_smooth_config(find_arg(args, "config")).value_or(SmoothConfig{});

  Result<const TableSlot*> found = find_table_slot(state.tables, slot_name.value());
  if (!found) return EngineReply::fail(found.error());
  const TableSlot slot = snapshot_slot_table(*found.value());
  const TableKind kind = find_profile_table_kind(state.profile.tables, slot.table_id);
  if (kind == TableKind::ignition) {
    return EngineReply::fail(
        "Ignition is never smoothed automatically; use the ignition outlier check");
  }

  const Rows current = current_table_values(slot);
  const SmoothResult smoothed =
      smooth_table(current, sample_pins(state.last_fuel_run, slot_name.value()), config);
  ApprovalSet set =
      build_pending_changes(next_numbered_id(state, "smooth"), slot_name.value(), kind,
                            table_decimals_by_name(state.profile.tables, slot),
                            ChangeSource::smooth, current, smoothed.values, smooth_change_reason);

  CompactWriter reply;
  reply.reserve(approval_set_text_size(set) + cell_mask_text_size(smoothed.pinned) + 64);
  reply.begin_object();
  reply.key("approval");
  write_approval_set(reply, set);
  reply.key("clamped");
  reply.unsigned_integer(smoothed.clamped);
  reply.key("pinned");
  write_cell_mask(reply, smoothed.pinned);
  reply.end_object();

  state.smooth_config = config;
  state.approvals.insert_or_assign(set.id, std::move(set));
  return EngineReply::of_written(reply.take());
}

}  // namespace gearloom
