// Counts and cell positions of the engine are unsigned; the tune-session
// document writes signed integers. A value past the largest one is written
// as the largest.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace gearloom {

inline std::int64_t to_document_count(std::uint64_t value) {
  constexpr std::uint64_t kLargest = std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(std::min(value, kLargest));
}

}  // namespace gearloom
