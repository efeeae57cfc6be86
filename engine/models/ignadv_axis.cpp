// The nearest breakpoint by the scan, and by a search that answers the same.
//
// Why the search answers what the scan answers. Among the sorted
// breakpoints the distances |b - value| fall toward the value and rise after
// it (rounding keeps that order), so the breakpoints within any distance of
// the value are one run of the sorted list. Grow that run from the value, a
// distance at a time, until the largest distance inside it is below the
// smallest outside minus 1e-12. Then the scan, when it first meets a
// breakpoint of the run, holds a best distance no smaller than the outside
// one, so that breakpoint wins; and no breakpoint outside can win after it.
// What the scan then does among the run's breakpoints is the answer, and of
// breakpoints at one distance only the lowest index can ever win, so the run
// is kept as its distances with their lowest indices and scanned in index
// order. A value that is NaN or infinite, or a NaN first breakpoint, makes
// every later distance fail to beat the first: index 0. Other NaN
// breakpoints never win and never change the best distance, so they are
// left out of the sorted list.
#include "engine/models/ignadv_axis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "engine/core/first_failing.h"

namespace gearloom {

namespace {

constexpr double kNearerBy = 1e-12;

// Distances grown past this many before they stand clear: the scan decides.
constexpr std::size_t kMaxLevels = 8;

constexpr std::size_t kNoIndex = std::numeric_limits<std::size_t>::max();

}  // namespace

std::optional<std::size_t> nearest_breakpoint(const std::vector<double>& axis, double value) {
  if (axis.empty()) return std::nullopt;
  std::size_t best = 0;
  double best_distance = std::fabs(axis[0] - value);
  for (std::size_t i = 1; i < axis.size(); ++i) {
    const double distance = std::fabs(axis[i] - value);
    if (distance < best_distance - kNearerBy) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

BreakpointLocator::BreakpointLocator(std::vector<double> axis) : axis_(std::move(axis)) {
  if (axis_.empty()) return;
  blank_first_ = std::isnan(axis_[0]);
  std::vector<std::pair<double, std::size_t>> order;
  order.reserve(axis_.size());
  for (std::size_t i = 0; i < axis_.size(); ++i) {
    if (!std::isnan(axis_[i])) order.emplace_back(axis_[i], i);
  }
  std::sort(order.begin(), order.end());
  std::vector<std::size_t> first;
  first.reserve(order.size());
  for (const auto& [breakpoint, index] : order) {
    if (!sorted_.empty() && sorted_.back() == breakpoint) continue;  // -0 joins 0
    sorted_.push_back(breakpoint);
    first.push_back(index);
  }
  const std::size_t n = sorted_.size();
  lowest_.assign(2 * n, kNoIndex);
  std::copy(first.begin(), first.end(), lowest_.begin() + static_cast<std::ptrdiff_t>(n));
  for (std::size_t k = n; k-- > 1;) lowest_[k] = std::min(lowest_[2 * k], lowest_[2 * k + 1]);
}

double BreakpointLocator::distance_at(std::size_t sorted, double value) const {
  return std::fabs(sorted_[sorted] - value);
}

std::size_t BreakpointLocator::lowest_index(std::size_t from, std::size_t to) const {
  std::size_t lowest = kNoIndex;
  for (from += sorted_.size(), to += sorted_.size(); from < to; from /= 2, to /= 2) {
    if (from % 2 == 1) lowest = std::min(lowest, lowest_[from++]);
    if (to % 2 == 1) lowest = std::min(lowest, lowest_[--to]);
  }
  return lowest;
}

std::optional<std::size_t> BreakpointLocator::nearest(double value) const {
  if (axis_.empty()) return std::nullopt;
  if (blank_first_ || !std::isfinite(value)) return 0;
  const std::size_t n = sorted_.size();
  // Sorted positions [below, above) are inside the run; [0, below) lie at or
  // under the value, [above, n) over it.
  std::size_t below = static_cast<std::size_t>(
      std::upper_bound(sorted_.begin(), sorted_.end(), value) - sorted_.begin());
  std::size_t above = below;
  std::array<Level, kMaxLevels> levels{};
  std::size_t count = 0;
  while (below > 0 || above < n) {
    const double left = below > 0 ? distance_at(below - 1, value) : 0.0;
    const double right = above < n ? distance_at(above, value) : 0.0;
    const double next = below == 0 ? right : above == n ? left : std::min(left, right);
    if (count > 0 && levels[count - 1].distance < next - kNearerBy) break;
    if (count == kMaxLevels) return nearest_breakpoint(axis_, value);
    std::size_t index = kNoIndex;
    if (below > 0 && left == next) {
      const std::size_t from =
          first_failing(0, below, [&](std::size_t at) { return distance_at(at, value) > next; });
      index = std::min(index, lowest_index(from, below));
      below = from;
    }
    if (above < n && right == next) {
      const std::size_t to =
          first_failing(above, n, [&](std::size_t at) { return distance_at(at, value) <= next; });
      index = std::min(index, lowest_index(above, to));
      above = to;
    }
    levels[count++] = Level{next, index};
  }
  std::sort(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(count),
            [](const Level& a, const Level& b) { return a.index < b.index; });
  Level best = levels[0];
  for (std::size_t k = 1; k < count; ++k) {
    if (levels[k].distance < best.distance - kNearerBy) best = levels[k];
  }
  return best.index;
}

}  // namespace gearloom
