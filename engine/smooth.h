// Table smoothing settings.
#pragma once

#include <cstdint>

namespace gearloom {

struct SmoothConfig {
  double strength = 0.5;
  std::uint64_t passes = 2;
  double max_change_abs = 1.0;
  double max_change_pct = 3.0;
  bool pin_edges = true;
};

}  // namespace gearloom
