// Loading the local garage document into the engine state: the Garage is
// replaced by the document's content and the document's picked bike is
// picked again when the loaded Garage holds it; otherwise the pick is
// brought in line with the loaded bikes (a bike that is gone is no longer
// picked).
#pragma once

#include "engine/core/json.h"
#include "engine/core/result.h"
#include "engine/garage/local_garage.h"
#include "engine/ops/state.h"

namespace gearloom {

struct LocalGarageLoad {
  Json list;             // the Garage list view after the load
  DroppedEdits dropped;  // the pending edits the load left out
};

// Null changes nothing and answers the current list; a value that is not a
// local garage document answers "Not a Gearloom garage file" with nothing
// changed.
Result<LocalGarageLoad> load_local_garage(EngineState& state, Json document);

// A merged Garage (local_garage_merge.h) taken in as a load takes a
// document: it replaces the Garage, and its pick is picked again when the
// Garage holds it, else the pick is brought in line with the bikes. The
// base of the bikes made here moves once the save has written it.
void take_merged_garage(EngineState& state, GarageState&& merged);

}  // namespace gearloom
