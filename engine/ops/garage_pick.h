// Picking a Garage bike: the bike becomes the engine's current bike (its
// make, model, year and ECU details go into the current bike record, its
// id into remote_id) and its typed copy is what the gear, tire, octane and
// spark computations read. Also the bike view over the whole engine state.
#pragma once

#include <string_view>

#include "engine/core/json.h"
#include "engine/core/result.h"
#include "engine/ops/state.h"

namespace gearloom {

// The bike view of the newly picked bike, or "That bike isn't in your
// Garage (pull it again)" with nothing changed. Clears a hand-picked spark
// preset, so that the spark model follows the bike.
Result<Json> pick_garage_bike(EngineState& state, std::string_view id);

// The same pick without building the view (a log's gear estimate per
// imported log); false, with nothing changed, when no bike has the id.
bool select_garage_bike(EngineState& state, std::string_view id);

// Drops the pick, the copy and the current bike record's remote_id; the
// record's other fields keep what picking wrote.
void unpick_garage_bike(EngineState& state);

// The bike view over the state's logs and gear settings.
Json garage_mapping_view(const EngineState& state);

}  // namespace gearloom
