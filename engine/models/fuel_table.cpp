// The fuel table rows.
#include "engine/models/fuel_table.h"

#include <algorithm>
#include <array>
#include <string>

namespace gearloom {
namespace {

// Looks up a fuel's numbers by key and can stamp them on an engine model. "gas93" has no row: its
// numbers are the default values of FuelProperties, which any unlisted key gets too, so only
// is_fuel_key can tell a wrong key from the reference fuel.
struct FuelRow {
  std::string_view key;
  FuelProperties properties;
};

constexpr std::array<FuelRow, 9> kFuelRows = {{
    {"e85", {100, 9.8, 1.18, 18, 0.62}},
    {"c85", {100, 9.2, 1.2, 20, 0.58}},
    {"e50", {97, 12.0, 1.1, 10, 0.78}},
    {"e98", {100, 9.0, 1.22, 22, 0.55}},
    {"gas89", {89, 14.7, 1.0, 0, 1.14}},
    {"gas91", {91, 14.7, 1.0, 0, 1.06}},
    {"race100", {100, 14.7, 1.0, 0, 0.82}},
    {"methanol", {111, 6.45, 1.25, 30, 0.5}},
    {"nitromethane", {100, 3.65, 1.3, 25, 0.45}},
}};

// Built from the rows at compile time, so a new row also becomes a key the rider may choose.
// "gas93" takes place 0 and row i goes to place i + 1.
constexpr std::array<std::string_view, kFuelRows.size() + 1> kFuelKeys = [] {
  std::array<std::string_view, kFuelRows.size() + 1> keys{"gas93"};
  for (std::size_t i = 0; i < kFuelRows.size(); ++i) keys[i + 1] = kFuelRows[i].key;
  return keys;
}();

}  // namespace

FuelProperties fuel_properties(std::string_view key) {
  for (const FuelRow& row : kFuelRows) {
    if (row.key == key) return row.properties;
  }
  return FuelProperties{};
}

std::span<const std::string_view> fuel_keys() { return kFuelKeys; }

bool is_fuel_key(std::string_view key) {
  return std::find(kFuelKeys.begin(), kFuelKeys.end(), key) != kFuelKeys.end();
}

// Works on its own copy of the model. An unlisted key is stored as given, with the reference
// octane and stoich beside it.
EngineModel with_fuel(EngineModel model, std::string_view key) {
  const FuelProperties properties = fuel_properties(key);
  model.fuel_key = std::string(key);
  model.octane = properties.octane;
  model.stoich = properties.stoich;
  return model;
}

}  // namespace gearloom
