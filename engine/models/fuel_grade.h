// A bike's octane number and the fuel grade nearest to it; the Garage's
// reading of a bike uses the same two rules.
#pragma once

#include <optional>
#include <string>

#include "engine/core/json.h"

namespace gearloom {

struct BikeOctane {
  double octane = 0.0;
  std::string source;  // "ext.dovar.fuel.octane", "ext.loom.octane" or "octane"
};

// The first of "/ext/dovar/fuel/octane", "/ext/loom/octane" and the
// top-level "octane" that holds a JSON number from 70 to 130; a number out
// of range or a text does not end the search.
std::optional<BikeOctane> read_bike_octane(const Json& bike);

struct FuelGrade {
  std::string key;      // "gas89", "gas91", "gas93" or "race100"
  double octane = 0.0;  // the number given, unchanged
};

// The nearest of 89, 91, 93 and 100, a tie going to the lower grade.
std::optional<FuelGrade> nearest_fuel_grade(std::optional<double> octane);

}  // namespace gearloom
