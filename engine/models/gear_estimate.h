// Gear estimation: the overall gear ratios of a bike (engine rpm per km/h)
// found from one log, and each row assigned to a gear. Ratios come from the
// rider's list, or from the peaks of a histogram of ln(rpm / speed) whose
// neighbours within twice the tolerance are merged. Costs a few passes over
// the rows (one logarithm per usable row) and a search per row among the
// gears that is logarithmic in their number whatever the settings; keeps one
// ratio and one histogram bin per row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/result.h"
#include "engine/logs/log.h"
#include "engine/models/gear.h"

namespace gearloom {

struct GearRatio {
  std::uint32_t gear = 0;  // 1-based, first gear first
  double ratio = 0.0;      // rounded to 2 decimals
  std::uint64_t samples = 0;
  double rel_to_first = 0.0;  // ratio over the first ratio, rounded to 3 decimals
};

struct GearEstimate {
  std::vector<GearRatio> gears;
  std::vector<std::uint32_t> assignment;  // per row: gear number, 0 for none
  std::string source;
  std::vector<std::string> notes;
  std::uint64_t usable_rows = 0;
  std::uint64_t assigned_rows = 0;
};

// "No RPM channel", "No vehicle speed channel, so gears can't be estimated",
// or "Only {} usable rows with speed ≥ {} and rpm ≥ {}" when clustering has
// fewer than 200 rows. Throws std::logic_error if a ratio that is not a
// number reaches a sort (a programming error).
Result<GearEstimate> estimate_gear_ratios(const LogData& log, const GearConfig& config);

// {gears: [{gear, ratio, samples, rel_to_first}], usable_rows, assigned_rows,
// source, notes}.
Json write_gear_estimate(const GearEstimate& estimate);

}  // namespace gearloom
