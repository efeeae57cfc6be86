// Reading a Garage bike: the typed figures (gearing, tire, octane, ECU
// details) the engine computes with, each taken by one fixed rule of which
// member wins: a measured tire circumference over the one the tire size
// gives, current sprockets over stock ones, another app's octane over ours
// and over a top-level one. Reading never fails and never changes the record;
// a malformed member counts as absent and shows in `missing` where it matters.
// From the typed bike: engine rpm per km/h in every gear.
#pragma once

#include <optional>
#include <vector>

#include "engine/core/json.h"
#include "engine/garage/garage.h"

namespace gearloom {

inline constexpr const char* kMeasuredCircSource = "ext.loom.tireCircMm (measured)";
inline constexpr const char* kTireSizeCircSource = "rear tire size (unloaded)";

// The typed reading of one bike record; a value that is not an object gives
// empty texts, no gears, no figures, updated_at 0 and all six missing names.
GarageBike read_garage_bike(const Json& bike);

// Per gear ratio g, in order: g x primary x rear / front (engine turns per
// rear wheel turn); none without primary, both sprockets and a gear ratio.
std::optional<std::vector<double>> overall_gear_ratios(const GarageBike& bike);

// Per gear: the overall ratio x 1,000,000 / (60 x tire circumference), the
// engine rpm at 1 km/h; none when a gearing figure or the circumference is
// missing.
std::optional<std::vector<double>> rpm_per_kmh_by_gear(const GarageBike& bike);

// The bike under its field names ("id", "name", ..., "missing"): absent
// values as null, "year" and "updated_at" whole numbers, figures as floats.
Json write_garage_bike(const GarageBike& bike);

}  // namespace gearloom
