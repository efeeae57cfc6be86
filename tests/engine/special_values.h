// NaN and infinity, as the engine's tests write them.
#pragma once

#include <limits>

namespace gearloom {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace gearloom
