// Binary search over an index range split by a condition: the condition
// holds on a prefix of [from, to) and fails after it. Logarithmic in the
// range; allocates nothing.
#pragma once

#include <cstddef>

namespace gearloom {

// The first place in [from, to) where `holds` stops being true (`to` when it
// holds everywhere).
template <typename Holds>
std::size_t first_failing(std::size_t from, std::size_t to, Holds holds) {
  while (from < to) {
    const std::size_t mid = from + (to - from) / 2;
    if (holds(mid)) {
      from = mid + 1;
    } else {
      to = mid;
    }
  }
  return from;
}

}  // namespace gearloom
