// The new-bike form: how the page describes a bike to create in the maker's
// Garage (names, gearing, tire, rev limit, octane, the ECU details of the
// rider's WRT set-up). Read from an object or a 19-element array by the
// JSON reader's rules; `make` and `model` are required, a missing `gears` is
// the empty list ("gears": null is refused). Values are checked later, by
// check_bike_body.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/result.h"

namespace gearloom {

struct NewBike {
  std::optional<std::string> name;
  std::string make;
  std::string model;
  std::optional<std::int64_t> year;
  std::optional<std::string> lib_id;
  std::optional<double> primary;
  std::vector<double> gears;
  std::optional<double> front;
  std::optional<double> rear;
  std::optional<double> stock_front;
  std::optional<double> stock_rear;
  std::optional<std::vector<double>> tire;
  std::optional<double> redline;
  std::optional<std::string> chain;
  std::optional<double> octane;
  std::optional<double> tire_circ_mm;
  std::optional<std::string> ecu_part_number;
  std::optional<std::string> wrt_version;
  std::optional<std::string> log_box;
};

// The form, or the reader's sentence ("missing field `make`", "invalid type:
// null, expected struct NewBike", ...).
Result<NewBike> read_new_bike(const Json& value);

}  // namespace gearloom
