// Picking a Garage bike into the engine state.
#include "engine/ops/garage_pick.h"

#include <optional>

#include "engine/garage/bike_read.h"
#include "engine/garage/bike_view.h"
#include "engine/garage/garage_list.h"

namespace gearloom {
namespace {

// The bike's make, model and year go in together, so that nothing of the
// bike before stays with them (a bike without a year leaves none); its ECU
// texts only where it has them.
void copy_into_current_bike(BikeFields& current, const GarageBike& bike) {
  current.make = bike.make;
  current.model = bike.model;
  current.year = bike.year;
  if (bike.ecu_part_number) current.ecu_part_number = bike.ecu_part_number;
  if (bike.wrt_version) current.wrt_version = bike.wrt_version;
  if (bike.log_box) current.log_box = bike.log_box;
  current.remote_id = bike.id;
}

}  // namespace

Result<Json> pick_garage_bike(EngineState& state, std::string_view id) {
  if (!select_garage_bike(state, id)) {
    return make_error("That bike isn't in your Garage (pull it again)");
  }
  return garage_mapping_view(state);
}

bool select_garage_bike(EngineState& state, std::string_view id) {
  const std::optional<Json> record = find_garage_bike(state.garage, id);
  if (!record) return false;
  GarageBike bike = read_garage_bike(*record);
  copy_into_current_bike(state.bike, bike);
  state.garage.picked = bike.id;
  state.garage.picked_bike = std::move(bike);
  state.spark_preset.reset();
  return true;
}

void unpick_garage_bike(EngineState& state) {
  state.garage.picked.reset();
  state.garage.picked_bike.reset();
  state.bike.remote_id.reset();
}

Json garage_mapping_view(const EngineState& state) {
  return garage_mapping_view(state.garage, state.logs, state.gear_config,
                             state.spark_fuel.has_value());
}

}  // namespace gearloom
