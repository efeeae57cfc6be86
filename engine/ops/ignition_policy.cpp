/*
 * Gathers what the spark status and advance rules need from the engine state. The status functions
 * pass the bike match as a callable, so matching, and parsing the built-in presets, happens only
 * if it is called. A status must be worked out first, since the policy is derived from it and the
 * session format.
 */
#include "engine/ops/ignition_policy.h"

#include "engine/models/preset_match.h"
#include "engine/models/spark_presets.h"

namespace gearloom {

namespace {

// Returns a plain bool, so no pointer into the presets survives the call; the built-in list is a
// temporary that is gone when the lambda returns.
bool preset_fits_bike(const EngineState& state, std::span<const Preset> presets) {
  return match_spark_preset(presets, state.bike.year, state.bike.make, state.bike.model) != nullptr;
}

}  // namespace

SparkTrellanStatus state_spark_trellan_status(const EngineState& state,
                                              std::span<const Preset> presets) {
  return spark_trellan_status(state.garage.picked.has_value(), state.spark_preset.has_value(),
                              [&] { return preset_fits_bike(state, presets); });
}

SparkTrellanStatus state_spark_trellan_status(const EngineState& state) {
  return spark_trellan_status(state.garage.picked.has_value(), state.spark_preset.has_value(),
                              [&] { return preset_fits_bike(state, parse_spark_presets()); });
}

AdvancePolicy state_advance_policy(const EngineState& state, const SparkTrellanStatus& status) {
  return ignition_advance_policy(state.session_format, status);
}

}  // namespace gearloom
