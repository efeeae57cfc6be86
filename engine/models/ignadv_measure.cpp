// The tune-match median and the observed map. Sorting is the only step above
// linear: n log n in the compared cells.
#include "engine/models/ignadv_measure.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace gearloom {

namespace {

// Takes two separate measures from a run's cells, each in one pass: the median gap between logged
// timing and the map, and a map built from the logged timing alone. Neither changes its input.
constexpr std::size_t kMinMedianCells = 10;
constexpr double kMismatchDeg = 3.0;

}  // namespace

TuneMatch measure_tune_match(const std::vector<IgnitionCellProposal>& decisions,
                             std::uint64_t min_samples) {
  std::vector<double> differences;
  for (const IgnitionCellProposal& d : decisions) {
    if (!std::isfinite(d.current) || d.stats.samples < min_samples || !d.stats.logged_ign) {
      continue;
    }
    const double difference = *d.stats.logged_ign - d.current;
    if (std::isfinite(difference)) differences.push_back(difference);
  }
  // The cell count is set before the early return, so a caller sees how many cells were compared
  // even when there is no median.
  TuneMatch match;
  match.cells = differences.size();
  if (differences.size() < kMinMedianCells) return match;
  std::stable_sort(differences.begin(), differences.end());
  // An even count takes the upper of the two middle values: of 10 sorted differences, the one at
  // index 5.
  const double median = differences[differences.size() / 2];
  match.median = median;
  match.mismatch = std::fabs(median) > kMismatchDeg;
  return match;
}

Rows observed_ignition_map(const IgnitionStatsGrid& stats, std::uint64_t min_samples) {
  Rows map;
  map.reserve(stats.size());
  for (const std::vector<IgnitionCellStats>& row : stats) {
    std::vector<double>& out = map.emplace_back();
    out.reserve(row.size());
    for (const IgnitionCellStats& cell : row) {
      const bool known = cell.samples >= min_samples && cell.logged_ign;
      // Doubling, rounding and halving gives half degrees: 12.3 becomes 24.6, then 25, then 12.5.
      out.push_back(known ? std::round(2.0 * *cell.logged_ign) / 2.0
                          : std::numeric_limits<double>::quiet_NaN());
    }
  }
  return map;
}

}  // namespace gearloom
