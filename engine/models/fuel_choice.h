// Which fuel a Garage bike runs on: the fuel mix saved for it, else the fuel
// type chosen in the Garage, else the grade nearest its octane number.
#pragma once

#include <optional>
#include <string>

#include "engine/core/json.h"

namespace gearloom {

struct FuelChoice {
  std::optional<double> eth_pct;  // ethanol share, volume percent, where known
  std::string key;                // fuel table key
  std::string label;              // the fuel's name for the rider
  std::string source;             // where the choice came from
  double octane = 0.0;
  double stoich = 0.0;
};

// None when no source applies, or when the Garage fuel type is not one the
// table knows (that ends the search).
std::optional<FuelChoice> choose_fuel(const Json& bike);

}  // namespace gearloom
