// The local garage document taken into the engine state.
#include "engine/ops/local_garage_load.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "engine/garage/act_stamp.h"
#include "engine/garage/bike_json.h"
#include "engine/garage/bike_view.h"
#include "engine/garage/garage_list.h"
#include "engine/ops/garage_pick.h"

namespace gearloom {

Result<LocalGarageLoad> load_local_garage(EngineState& state, Json document) {
  if (document.is_null()) return LocalGarageLoad{list_garage_bikes(state.garage), {}};
  if (!is_local_garage_document(document)) return make_error(kNotGarageFile);
  const Json* picked_value = find_member(document, "picked");
  const std::optional<std::string> picked = picked_value != nullptr && picked_value->is_string()
                                                ? std::optional(picked_value->get<std::string>())
                                                : std::nullopt;
  DroppedEdits dropped = take_local_garage(state.garage, std::move(document));
  // Every act from now on comes after every act the file holds.
  see_stamp(state.garage, latest_stamp(state.garage));
  // A pick the loaded Garage cannot give keeps no stale copy of a bike.
  if (!picked || !select_garage_bike(state, *picked)) refresh_picked_bike(state.garage);
  return LocalGarageLoad{list_garage_bikes(state.garage), std::move(dropped)};
}

void take_merged_garage(EngineState& state, GarageState&& merged) {
  // A merged Garage with no pick keeps the one held, as a document
  // without one does.
  const std::optional<std::string> picked = merged.picked ? merged.picked : state.garage.picked;
  merged.picked = state.garage.picked;
  merged.picked_bike = std::move(state.garage.picked_bike);
  // The stamps of this program's acts only ever rise.
  merged.clock_us = std::max(merged.clock_us, state.garage.clock_us);
  if (!merged.file_note) merged.file_note = std::move(state.garage.file_note);
  state.garage = std::move(merged);
  if (!picked || !select_garage_bike(state, *picked)) refresh_picked_bike(state.garage);
}

}  // namespace gearloom
