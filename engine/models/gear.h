// Gear estimation settings: which rows count (speed and engine-speed
// limits), how close a row must be to a gear, how tall a histogram peak must
// be, and the rider's own ratios when known. The engine state holds one copy.
#pragma once

#include <optional>
#include <vector>

#include "engine/core/json.h"

namespace gearloom {

struct GearConfig {
  double min_speed = 15.0;
  double max_speed = 250.0;
  double min_rpm = 2500.0;
  double tolerance = 0.03;
  double min_share = 0.01;
  std::optional<std::vector<double>> known_ratios;
};

// An object with the five numbers (known_ratios may be missing or null), or
// an array of exactly six values in that order; none for anything else.
std::optional<GearConfig> read_gear_config(const Json* value);

}  // namespace gearloom
