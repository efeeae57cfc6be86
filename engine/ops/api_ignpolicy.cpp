// "ignition.policy", "ignition.session_format" and "ignition.reset_base":
// the advance policy for the page, the session-format switch, and pinning a
// slot's current table as the base its advance totals are measured from.
// A "v2" that is neither true, false nor null is refused.
#include <optional>

#include "engine/core/args.h"
#include "engine/ops/api.h"
#include "engine/ops/ignition_policy.h"

namespace gearloom {

EngineReply op_ignition_policy(EngineState& state, const Json& /*args*/) {
  const SparkTrellanStatus status = state_spark_trellan_status(state);
  return EngineReply::of(
      ignition_policy_report(state_advance_policy(state, status), status, state.session_format));
}

namespace {

// "v2": none when missing or null; anything but true or false is refused.
Result<std::optional<bool>> read_v2(const Json& args) {
  const Json* value = find_arg(args, "v2");
  if (value == nullptr || value->is_null()) return std::optional<bool>();
  if (value->is_boolean()) return std::optional<bool>(value->get<bool>());
  return bad_arg("v2", invalid_type_text(*value, "a boolean"));
}

}  // namespace

EngineReply op_ignition_session_format(EngineState& state, const Json& args) {
  Result<std::optional<bool>> v2 = read_v2(args);
  if (!v2) return EngineReply::fail(v2.error());
  Result<std::uint8_t> format = switch_session_format(v2.value(), state.pre_release_build);
  if (!format) return EngineReply::fail(format.error());
  state.session_format = format.value();
  const SparkTrellanStatus status = state_spark_trellan_status(state);
  return EngineReply::of(
      session_format_report(state_advance_policy(state, status), state.session_format));
}

// The slot's applied history goes with its old base; its pending one stays.
EngineReply op_ignition_reset_base(EngineState& state, const Json& args) {
  Result<std::string> name = read_text_arg(args, "slot");
  if (!name) return EngineReply::fail(name.error());
  Result<const TableSlot*> slot = find_table_slot(state.tables, name.value());
  if (!slot) return EngineReply::fail(slot.error());
  state.ignition_base.insert_or_assign(name.value(), current_table_values(*slot.value()));
  state.ignition_memory.erase(name.value());
  return EngineReply::of({{"ok", true}, {"slot", name.value()}});
}

}  // namespace gearloom
