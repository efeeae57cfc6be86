// The fuel table: for each fuel key its octane, stoichiometric AFR and the
// three factors the spark model uses. Unlisted keys ("gas93", the empty key,
// any other text) give the reference fuel, 93-octane pump petrol.
#pragma once

#include <span>
#include <string_view>

#include "engine/models/engine_model.h"

namespace gearloom {

struct FuelProperties {
  double octane = 93.0;       // pump (R+M)/2
  double stoich = 14.7;       // stoichiometric AFR
  double flame_factor = 1.0;  // laminar flame speed relative to petrol
  double cooling_k = 0.0;     // evaporative charge cooling, kelvin
  double knock_factor = 1.0;  // knock index relative to 93-octane petrol
};

// The row of the key (exact, case-sensitive), or the reference row.
FuelProperties fuel_properties(std::string_view key);

// The keys a rider may choose: "gas93", the reference fuel, then the table's
// rows in order.
std::span<const std::string_view> fuel_keys();

// Whether the key is one of fuel_keys (exact, case-sensitive).
bool is_fuel_key(std::string_view key);

// The model with `fuel_key` set to the key and `octane` and `stoich` from its row.
EngineModel with_fuel(EngineModel model, std::string_view key);

}  // namespace gearloom
