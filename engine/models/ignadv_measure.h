// Two measures over the cell statistics of an ignition run: how far the
// logged timing sits from the map (a log ridden on another tune), and the
// map made of the logged timing when no table is pasted.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/core/rows.h"
#include "engine/models/ignadv_records.h"
#include "engine/models/ignadv_stats.h"

namespace gearloom {

struct TuneMatch {
  std::optional<double> median;  // logged minus map, degrees; none under 10 cells
  std::uint64_t cells = 0;       // cells compared
  bool mismatch = false;         // the median more than 3° off
};

// Over every decision with a finite map value, at least `min_samples`
// samples and a logged timing mean: the median of logged minus map.
// Differences that are not numbers are left out.
TuneMatch measure_tune_match(const std::vector<IgnitionCellProposal>& decisions,
                             std::uint64_t min_samples);

// The logged timing mean of every cell with at least `min_samples` samples,
// rounded to the nearest 0.5° (halves away from zero); NaN elsewhere.
Rows observed_ignition_map(const IgnitionStatsGrid& stats, std::uint64_t min_samples);

}  // namespace gearloom
