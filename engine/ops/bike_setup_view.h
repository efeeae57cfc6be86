// The bike spec view: what the engine makes of one Garage bike, for the
// bike setup card. Its field values, how much extension data it carries,
// the modifications and fuel found in its fields, fuel and injector
// guidance, whether the built-in ECU profile fits it, and a full-throttle
// spark preview with and without the modifications (null when no spark
// preset fits the bike). Reads the state, never changes it; a bike whose
// members have the wrong kinds is shown as far as it reads.
#pragma once

#include <string_view>

#include "engine/core/json.h"
#include "engine/core/result.h"
#include "engine/ops/state.h"

namespace gearloom {

// The view of the bike with this id in the merged Garage list, or "That
// bike isn't in your Garage or on this PC".
Result<Json> bike_spec_view(const EngineState& state, std::string_view id);

}  // namespace gearloom
