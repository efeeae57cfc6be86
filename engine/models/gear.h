// Gear estimation settings.
#pragma once

#include <optional>
#include <vector>

namespace gearloom {

struct GearConfig {
  double min_speed = 15.0;
  double max_speed = 250.0;
  double min_rpm = 2500.0;
  double tolerance = 0.03;
  double min_share = 0.01;
  std::optional<std::vector<double>> known_ratios;
};

}  // namespace gearloom
