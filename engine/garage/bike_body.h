// The body of a new Garage bike: a new-bike form checked in a fixed order
// (names, gear count, gear ratios, tire, octane, then each number) and
// written as one shared bike record inside the server's garage document
// {"active": id, "bikes": [record], "updatedAt": now_ms}. Texts are trimmed
// and cut, never refused; figures are written as floats (15 as 15.0). The
// builders of the loom extension and of the chain text serve the bike edits
// too. Pure; reads no engine state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/json.h"
#include "engine/core/result.h"
#include "engine/garage/new_bike.h"

namespace gearloom {

// The garage document, or the first fault: "Make and model are required",
// "At most 12 gears", "Gear ratios must be positive numbers", "Tire is [width
// mm, aspect %, rim in], e.g. [200, 55, 17]", "Octane must be between 70 and
// 130", "{key} must be a positive number".
Result<Json> check_bike_body(const NewBike& bike, const std::string& id, std::int64_t now_ms);

// The loom extension's own fields: "v" 1, "updatedAt", and of the given
// fields "octane" and "tireCircMm" (null when not finite), "ecuPartNumber",
// "wrtVersion", "logBox" (trimmed, cut to 40, 20 and 60 characters).
Json build_loom_extension(const std::optional<double>& octane,
                          const std::optional<double>& tire_circ_mm,
                          const std::optional<std::string>& ecu_part_number,
                          const std::optional<std::string>& wrt_version,
                          const std::optional<std::string>& log_box, std::int64_t stamp);

// Trimmed and cut to 10 characters.
std::string chain_text(std::string_view text);

// Octane within 70 to 130, both included (NaN is not).
bool octane_in_range(double octane);

}  // namespace gearloom
