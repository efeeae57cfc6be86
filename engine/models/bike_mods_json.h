// The JSON form of a bike's modifications as the bike spec view shows them:
// every member of BikeMods under its own name, absent values as null and
// numbers that are not finite as null. Pure functions.
#pragma once

#include <optional>

#include "engine/core/json.h"
#include "engine/models/bike_mods.h"
#include "engine/models/fuel_choice.h"

namespace gearloom {

// {"eth_pct", "key", "label", "octane", "source", "stoich"}, or null.
Json write_fuel_choice(const std::optional<FuelChoice>& fuel);

// {"bore", "cam_retard", "chamber", "cr", "cr_reference", "cyl", "dil_add",
// "fi", "fuel", "fuel_flow_ratio", "fuel_trim_pct", "nitrous", "notes",
// "peak_boost_psi", "redline", "ve_mul", "ve_parts" (each {"pct", "what"}),
// "warnings", "wideband_gasoline_scale"}.
Json write_bike_mods(const BikeMods& mods);

}  // namespace gearloom
