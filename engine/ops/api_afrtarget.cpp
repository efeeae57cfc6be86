// "afr_target.suggest": proposes new values for a pasted Target AFR table
// from its zones and records them as one pending approval set. It reads no
// log. Every refusal comes before the state changes; the slot itself never
// changes.
#include <algorithm>

#include "engine/analysis/afrtarget.h"
#include "engine/core/args.h"
#include "engine/ops/api.h"

namespace gearloom {

namespace {

constexpr std::string_view kTpsTableId = "target_afr_tps";

}  // namespace

EngineReply op_afr_target_suggest(EngineState& state, const Json& args) {
  Result<std::string> slot_name = read_text_arg(args, "slot");
  if (!slot_name) return EngineReply::fail(slot_name.error());
  const AfrTargetConfig config =
      read_afr_target_config(find_arg(args, "config")).value_or(AfrTargetConfig{});

  Result<const TableSlot*> found = find_table_slot(state.tables, slot_name.value());
  if (!found) return EngineReply::fail(found.error());
  const TableSlot slot = snapshot_slot_table(*found.value());
  if (find_profile_table_kind(state.profile.tables, slot.table_id) != TableKind::target_afr) {
    return EngineReply::fail("AFR target optimization needs a Target AFR table");
  }
  if (!slot.axes) return EngineReply::fail("This Target AFR table has no axes yet");

  const Rows current = current_table_values(slot);
  const AfrLoadAxis load = slot.table_id == kTpsTableId ? AfrLoadAxis::tps : AfrLoadAxis::iap;
  Result<AfrTargetSuggestion> suggested =
      suggest_afr_targets(current, slot.axes->row, slot.axes->col, load, config);
  if (!suggested) return EngineReply::fail(suggested.error());
  const AfrTargetSuggestion& suggestion = suggested.value();

  // Everything is checked; now the state changes.
  const std::uint64_t decimals =
      std::max<std::uint64_t>(table_decimals_by_name(state.profile.tables, slot), 1);
  const AfrReasonContext reasons{suggestion.zones, suggestion.desired, config.step};
  ApprovalSet set = build_pending_changes(
      next_numbered_id(state, "afrt"), slot_name.value(), TableKind::target_afr, decimals,
      ChangeSource::afr_target, current, suggestion.proposed,
      [&](std::size_t r, std::size_t c) { return afr_target_change_reason(reasons, r, c); });

  Json reply = Json::object();
  reply["approval"] = approval_set_to_json(set);
  reply["result"] = afr_target_result_to_json(suggestion);
  state.approvals.insert_or_assign(set.id, std::move(set));
  return EngineReply::of(std::move(reply));
}

}  // namespace gearloom
