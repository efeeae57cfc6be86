// The nearest breakpoint of an ignition axis. A value is placed on an axis
// by scanning from the first breakpoint: a later breakpoint wins only when
// it is closer by more than 1e-12, so ties go to the lower index and values
// beyond the ends go to the end breakpoints. `nearest_breakpoint` is that
// scan; `BreakpointLocator` gives the same index for every value without
// scanning, for placing many samples on one axis.
//
// The axis is taken as given: it may be unsorted, hold duplicates,
// infinities or blanks (NaN), as a pasted header row can.
//
// Cost: building sorts a copy of the axis once (n log n, three words per
// breakpoint). A lookup is a binary search for the value's place among the
// sorted breakpoints, then a look at the distances next to it until they
// stand more than 1e-12 clear of the nearest ones, which is one or two
// steps; only an axis whose breakpoints chain along in steps of 1e-12 or
// less near the value falls back to the scan.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace gearloom {

// The scan itself: the index of the breakpoint nearest to `value`, none for
// an empty axis. Linear in the axis; for one value.
std::optional<std::size_t> nearest_breakpoint(const std::vector<double>& axis, double value);

class BreakpointLocator {
 public:
  explicit BreakpointLocator(std::vector<double> axis);

  // nearest_breakpoint(axis, value), to the index.
  std::optional<std::size_t> nearest(double value) const;

  std::size_t size() const { return axis_.size(); }

 private:
  // A distance next to the value and the lowest axis index at it.
  struct Level {
    double distance = 0.0;
    std::size_t index = 0;
  };

  double distance_at(std::size_t sorted, double value) const;
  std::size_t lowest_index(std::size_t from, std::size_t to) const;  // over sorted [from, to)

  std::vector<double> axis_;         // as given, for the scan
  std::vector<double> sorted_;       // distinct breakpoints other than NaN, ascending
  std::vector<std::size_t> lowest_;  // a tree of lowest axis indices over sorted_ ranges
  bool blank_first_ = false;         // a NaN first breakpoint takes every value
};

}  // namespace gearloom
