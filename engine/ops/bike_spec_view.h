// The bike spec view: what the engine makes of one Garage bike, the answer
// of the operations that show or change a bike's fields.
#pragma once

#include <string_view>

#include "engine/core/json.h"
#include "engine/core/result.h"
#include "engine/ops/state.h"

namespace gearloom {

// The view of the Garage bike with this id, or "That bike isn't in your
// Garage or on this PC".
Result<Json> bike_spec_view(const EngineState& state, std::string_view id);

}  // namespace gearloom
