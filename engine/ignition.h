// Ignition outlier check: cells that stand out from their neighbours' trend.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace gearloom {

struct IgnitionFinding {
  std::uint64_t row = 0;
  std::uint64_t col = 0;
  double value = 0.0;
  double trend = 0.0;
  double residual = 0.0;
  double neighbor_min = 0.0;
  double neighbor_max = 0.0;
  std::optional<double> suggestion;
  std::string message;
};

}  // namespace gearloom
