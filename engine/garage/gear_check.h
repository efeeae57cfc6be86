// The gearing check: a log shows, in every gear, a nearly constant engine rpm
// per km/h; the gear estimate finds those values as clusters. The check
// pairs them with what the picked bike's gearing predicts, finds the common
// scale between log and Garage (the median of measured / model), and tells
// the rider whether they agree and, if not, whether the speed signal, the
// tire circumference or the sprockets most likely explain it.
//
// With fewer clusters than gears it tries every increasing choice of gears
// (at most C(12, 6) = 924 sets of a few logarithms each); a bike with more
// than 12 gear ratios is not searched. Pure; never throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/result.h"
#include "engine/garage/garage.h"

namespace gearloom {

struct GearCheckRow {
  std::uint32_t gear = 0;  // 1 for the first gear
  double expected = 0.0;   // the model's rpm per km/h
  std::optional<double> measured;
  std::optional<double> residual_pct;
};

struct GearCheck {
  std::vector<GearCheckRow> rows;
  std::optional<double> scale;
  std::optional<double> implied_rear;
  std::optional<double> needed_circ_mm;
  std::optional<std::string> attribution;  // "agree", "tire" or "speed_signal"
  std::vector<std::string> notes;
};

// The check of one log's clusters (rpm per km/h, lowest gear first), or a
// sentence: the bike's missing gearing, more clusters than gears, values
// that are not positive finite numbers, or too many gears to search.
Result<GearCheck> check_log_gearing(const GarageBike& bike, std::span<const double> measured);

// {"attribution", "implied_rear", "needed_circ_mm", "notes", "rows", "scale"},
// rows as {"expected", "gear", "measured", "residual_pct"}; absent as null.
Json write_gear_check(const GearCheck& check);

// Appends to `result` every strictly increasing list of k indices from
// `start` to count - 1, in lexicographic order, growing `current`.
void each_combination(std::size_t count, std::size_t k, std::size_t start,
                      std::vector<std::size_t>& current,
                      std::vector<std::vector<std::size_t>>& result);

// 0.05 x mean^2 + variance of ln(measured[i] / model[index[i]]) over the
// shorter of the two lists.
double gear_set_cost(std::span<const double> measured, std::span<const double> model,
                     std::span<const std::size_t> index);

}  // namespace gearloom
