// A stand-in view that names the bike only.
#include "engine/ops/bike_spec_view.h"

#include <string>

#include "engine/garage/garage_list.h"

namespace gearloom {

Result<Json> bike_spec_view(const EngineState& state, std::string_view id) {
  if (!find_garage_bike(state.garage, id)) {
    return make_error("That bike isn't in your Garage or on this PC");
  }
  return Json{{"id", std::string(id)}};
}

}  // namespace gearloom
