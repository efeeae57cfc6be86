// The inputs of the spark model for the engine state's current choices: the
// preset (hand-picked, else the one that fits the bike being tuned), its
// engine model, the fuel (the Spark tab's choice, else the picked Garage
// bike's octane), the Garage bike's modifications and the safety margin.
// Also the sentence that says where the fuel came from. Reads the state,
// never changes it.
#pragma once

#include <span>
#include <string>

#include "engine/core/result.h"
#include "engine/models/engine_model.h"
#include "engine/models/spark_presets.h"
#include "engine/ops/state.h"

namespace gearloom {

struct SparkInputs {
  Preset preset;
  EngineModel model;
};

// Over the given presets (never empty), or a sentence: "No Spark preset
// '{}'" for a hand-picked id no preset has, "No Spark model preset for {} {}
// {}; pick one in M4 > Spark model" when none fits the bike.
Result<SparkInputs> resolve_spark_inputs(const EngineState& state, std::span<const Preset> presets);

// Over the built-in presets (which throw when they do not parse).
Result<SparkInputs> resolve_spark_inputs(const EngineState& state);

// Where the spark model's fuel comes from, for the rider.
std::string spark_fuel_source(const EngineState& state);

}  // namespace gearloom
