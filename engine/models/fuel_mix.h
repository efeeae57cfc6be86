// The fuel-mix record a bike keeps as ext.loom.fuelMix. The page's fuel-blend
// calculator does the blend arithmetic; the engine only checks the object
// the page sends and rebuilds it into a clean record of known members, every
// number range-checked and rounded, every text cut to length, so that no
// other page data travels with the shared bike record. Pure; never throws.
//
// The record (members in key order): "components" (1 to 8 of {"amount",
// "id", "name"}), "inputs" (only when one was accepted), "label", "math",
// "result", "unit" ("L", "oz" or "gal") and "v" 1.
#pragma once

#include <optional>

#include "engine/core/json.h"
#include "engine/core/result.h"

namespace gearloom {

// The text of the record's "math" member.
inline constexpr const char* kFuelMixMath = "Corvantis Trellan fuelmix.js 1.3.114";

// No value for null (the saved mix is to be cleared), the clean record, or
// one of "Fuel mix: bad result", "Fuel mix: no result", "Fuel mix: {key}
// missing", "Fuel mix: {key} = {number} is out of range", "Fuel mix: add at
// least one fuel".
Result<std::optional<Json>> check_fuel_mix(const Json& mix);

}  // namespace gearloom
