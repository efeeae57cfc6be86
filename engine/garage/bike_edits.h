// Bike edits: the gearing, tire, octane and ECU details of a bike already in
// the maker's Garage, changed on a copy of its record and answered as the
// body of the server's garage write {"bikes": [record]}. Every other member
// of the record passes through unchanged. The stamp always moves forward:
// the larger of the old "updatedAt" + 1 and the clock. Pure; the record
// given is never changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/result.h"

namespace gearloom {

struct BikeEdits {
  std::optional<double> primary;
  std::optional<std::vector<double>> gears;
  std::optional<double> front;
  std::optional<double> rear;
  std::optional<std::vector<double>> tire;
  std::optional<double> redline;
  std::optional<double> octane;
  std::optional<double> tire_circ_mm;
  std::optional<std::string> ecu_part_number;
  std::optional<std::string> wrt_version;
  std::optional<std::string> log_box;
};

// From an object (every member optional, null as absent) or an array of all
// 11 fields; the error is the JSON reader's sentence ("invalid length 3,
// expected struct BikeEdits with 11 elements").
Result<BikeEdits> read_bike_edits(const Json& value);

// The body, or the first fault: "Bike not found", "That bike was deleted in
// the Garage", "{key} must be a positive number", "Gear ratios: 1 to 12
// positive numbers", "Tire is [width mm, aspect %, rim in]", "Octane must be
// between 70 and 130", or the 16 KB sentence when the extension grew past it.
Result<Json> apply_bike_edits(const Json& record, const BikeEdits& edits, std::int64_t now_ms);

}  // namespace gearloom
