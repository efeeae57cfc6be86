// Rounding a float to a number of steps per unit.
#pragma once

#include <cmath>

namespace gearloom {

// `value` rounded to steps of 1 / `scale` (100 for two decimals), halves away
// from zero, as std::round does.
inline double round_to(double value, double scale) { return std::round(value * scale) / scale; }

}  // namespace gearloom
