// The advance policy of the engine state: whether ignition runs may advance,
// from the session format, the picked Garage bike, a hand-picked spark preset
// and the presets that fit the bike being tuned. Reads the state only.
#pragma once

#include <span>

#include "engine/models/ignadv_policy.h"
#include "engine/models/spark_presets.h"
#include "engine/ops/state.h"

namespace gearloom {

// Matches the bike being tuned over the given presets.
SparkTrellanStatus state_spark_trellan_status(const EngineState& state,
                                              std::span<const Preset> presets);

// Over the built-in presets, parsed only when the match is needed.
SparkTrellanStatus state_spark_trellan_status(const EngineState& state);

AdvancePolicy state_advance_policy(const EngineState& state, const SparkTrellanStatus& status);

}  // namespace gearloom
