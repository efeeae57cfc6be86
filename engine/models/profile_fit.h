// Whether the built-in ECU profile fits a bike. The profile was made for
// one bike, the 2020-on Honda CBR1000RR-R: a bike fits when its make and
// model name that bike (compared by name key) and an integer model year is
// not older. With the fit come the profile's notes for the bike (a changed
// displacement, an airflow trim, a cam margin) and its warnings. Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/core/json.h"
#include "engine/models/bike_mods.h"

namespace gearloom {

// Whether make, model and year (none when the bike has no integer year)
// are the profile's bike.
bool profile_fits_bike(std::string_view make, std::string_view model,
                       std::optional<std::int64_t> year);

// {"matched", "notes", "profile", "warnings"} for a bike record, its
// modifications and the profile's version text. A make, model or year of
// another kind counts as absent.
Json profile_fit(const Json& bike, const BikeMods& mods, std::string_view profile_version);

}  // namespace gearloom
