// Fuel correction: every kept sample is spread bilinearly over the four cells
// around its operating point; each cell then compares its weighted mean AFR
// with the target and suggests a change, limited by a sample minimum, a
// deadband, a per-pass cap and a rule that never leans high-load cells.
//
// Cost: linear in samples plus cells. A sample is located on each axis by a
// binary search and touches at most four cells; the scratch memory is four
// table-sized grids (weight, ratio sum, AFR sum, sample count). Nothing here
// throws or keeps state.
#include "engine/analysis/fuel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "engine/analysis/log_filter.h"
#include "engine/core/fmt.h"
#include "engine/core/round.h"
#include "engine/tables/approval.h"

namespace gearloom {

namespace {

// The correction never moves a cell more than this in one analysis.
constexpr double kHardCapPct = 8.0;
// A corner given at least this share of a sample counts the sample.
constexpr double kCountedWeight = 0.25;
// How close a value must be to the only breakpoint of a one-point axis.
constexpr double kSinglePointTolerance = 1e-9;

// Where a value lies on an axis: the breakpoint below it and the fraction of
// the way to the next one.
struct AxisPosition {
  std::size_t index = 0;
  double fraction = 0.0;
};

// The first k with value <= b(k + 1), for a value within b(0)..b(n - 1) on
// an increasing axis of two or more breakpoints. A binary search that steps
// by arithmetic instead of branching: samples arrive in any order, and
// mispredicted branches here were half of the correction's time.
std::size_t first_span_reaching(const std::vector<double>& axis, double value) {
  const double* first = axis.data() + 1;
  std::size_t count = axis.size() - 1;
  while (count > 1) {
    const std::size_t half = count / 2;
    first += half * static_cast<std::size_t>(first[half - 1] < value);
    count -= half;
  }
  return static_cast<std::size_t>(first - (axis.data() + 1));
}

// None when the value lies outside the axis. A value on an inner breakpoint
// b(m) lands at m - 1 with fraction 1.
std::optional<AxisPosition> locate_on_axis(double value, const std::vector<double>& axis) {
  if (axis.empty()) return std::nullopt;
  if (axis.size() == 1) {
    if (std::fabs(value - axis.front()) < kSinglePointTolerance) return AxisPosition{};
    return std::nullopt;
  }
  // Written so that NaN is outside too.
  if (!(value >= axis.front() && value <= axis.back())) return std::nullopt;
  const std::size_t k = first_span_reaching(axis, value);
  const double span = axis[k + 1] - axis[k];
  return AxisPosition{k, span > 0 ? (value - axis[k]) / span : 0.0};
}

// Every breakpoint above the one before it; a NaN breakpoint fails.
bool strictly_increasing(const std::vector<double>& axis) {
  for (std::size_t i = 1; i < axis.size(); ++i) {
    if (!(axis[i] > axis[i - 1])) return false;
  }
  return true;
}

bool grid_has_shape(const Rows& grid, std::size_t rows, std::size_t cols) {
  if (grid.size() != rows) return false;
  return std::all_of(grid.begin(), grid.end(),
                     [cols](const Row& row) { return row.size() == cols; });
}

Error shape_error(std::size_t rows, std::size_t cols) {
  return make_error(
      fill("Target AFR table is not {} x {} like the axes", {fmt_uint(rows), fmt_uint(cols)}));
}

Rows transpose_rows(const Rows& grid, std::size_t rows, std::size_t cols) {
  Rows out(cols, Row(rows));
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < cols; ++c) out[c][r] = grid[r][c];
  }
  return out;
}

// The four scratch grids of one correction, row-major L x R.
struct Accumulators {
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::vector<double> weight;
  std::vector<double> ratio;
  std::vector<double> afr;
  std::vector<std::uint64_t> count;

  Accumulators(std::size_t row_count, std::size_t col_count)
      : rows(row_count),
        cols(col_count),
        weight(row_count * col_count, 0.0),
        ratio(row_count * col_count, 0.0),
        afr(row_count * col_count, 0.0),
        count(row_count * col_count, 0) {}
};

struct Corner {
  std::size_t row = 0;
  std::size_t col = 0;
  double weight = 0.0;
};

// Adds one located sample to the cells around it. The target at the sample
// is the weighted mean over the corners that exist; a blank target on any of
// them, even one of weight 0, leaves the ratio NaN.
void spread_sample(const FuelSample& sample, AxisPosition load, AxisPosition rpm,
                   const Rows& target, Accumulators& acc) {
  const double fr = load.fraction;
  const double fc = rpm.fraction;
  const std::array<Corner, 4> corners = {{
      {load.index, rpm.index, (1 - fr) * (1 - fc)},
      {load.index + 1, rpm.index, fr * (1 - fc)},
      {load.index, rpm.index + 1, (1 - fr) * fc},
      {load.index + 1, rpm.index + 1, fr * fc},
  }};
  auto exists = [&acc](const Corner& corner) {
    return corner.row < acc.rows && corner.col < acc.cols;
  };

  double weight_sum = 0.0;
  double target_sum = 0.0;
  for (const Corner& corner : corners) {
    if (!exists(corner)) continue;
    weight_sum += corner.weight;
    target_sum += corner.weight * target[corner.row][corner.col];
  }
  const double ratio = sample.afr / (target_sum / weight_sum);

  for (const Corner& corner : corners) {
    if (!exists(corner) || !(corner.weight > 0)) continue;
    const std::size_t at = corner.row * acc.cols + corner.col;
    acc.weight[at] += corner.weight;
    acc.ratio[at] += corner.weight * ratio;
    acc.afr[at] += corner.weight * sample.afr;
    if (corner.weight >= kCountedWeight) ++acc.count[at];
  }
}

// The limits of the suggestion on a cell that samples reached; the first of
// the sample minimum and the deadband that holds wins, else the cap and the
// leaning rule both apply. A NaN error passes every test and stays NaN.
void limit_suggestion(FuelCell& cell, double load_breakpoint, double cap,
                      const FuelConfig& config) {
  const double error = *cell.error_pct;
  if (cell.samples < config.min_samples) {
    cell.flags.push_back(
        fill("only {} samples (need {})", {fmt_uint(cell.samples), fmt_uint(config.min_samples)}));
    return;
  }
  if (std::fabs(error) < config.deadband_pct) {
    cell.flags.emplace_back("within deadband");
    return;
  }
  double suggest = error;
  if (std::fabs(error) > cap) {
    suggest = std::copysign(cap, error);
    cell.flags.push_back(fill("clamped from {}% to {}%",
                              {fmt_signed_fixed(error, 1), fmt_signed_fixed(suggest, 1)}));
  }
  if (suggest < 0 && load_breakpoint >= config.no_lean_above_load) {
    suggest = 0.0;
    cell.flags.push_back(
        fill("leaning blocked at load >= {}", {fmt_num(config.no_lean_above_load)}));
  }
  cell.suggest_pct = suggest;
}

FuelCell evaluate_cell(const Accumulators& acc, std::size_t at, double target_afr,
                       double load_breakpoint, double cap, const FuelConfig& config) {
  FuelCell cell;
  cell.samples = acc.count[at];
  cell.weight = acc.weight[at];
  cell.target_afr = target_afr;
  if (!(cell.weight > 0)) return cell;
  cell.mean_afr = acc.afr[at] / cell.weight;
  cell.error_pct = (acc.ratio[at] / cell.weight - 1.0) * 100.0;
  limit_suggestion(cell, load_breakpoint, cap, config);
  return cell;
}

// The cells turned rows for columns, moved out of `cells`.
std::vector<std::vector<FuelCell>> transpose_cells(std::vector<std::vector<FuelCell>>& cells,
                                                   std::size_t rows, std::size_t cols) {
  std::vector<std::vector<FuelCell>> out(cols, std::vector<FuelCell>(rows));
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < cols; ++c) out[c][r] = std::move(cells[r][c]);
  }
  return out;
}

std::optional<double> round_optional(const std::optional<double>& value, double scale) {
  if (!value) return std::nullopt;
  return round_to(*value, scale);
}

bool has_clamp_flag(const FuelCell& cell) {
  return std::any_of(cell.flags.begin(), cell.flags.end(),
                     [](const std::string& flag) { return flag.starts_with("clamped"); });
}

Json finite_or_null(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

Json optional_or_null(const std::optional<double>& value) {
  return value ? finite_or_null(*value) : Json(nullptr);
}

Json write_fuel_cell(const FuelCell& cell) {
  Json flags = Json::array();
  for (const std::string& flag : cell.flags) flags.push_back(flag);
  return Json{{"samples", cell.samples},
              {"weight", finite_or_null(cell.weight)},
              {"mean_afr", optional_or_null(cell.mean_afr)},
              {"target_afr", finite_or_null(cell.target_afr)},
              {"error_pct", optional_or_null(cell.error_pct)},
              {"suggest_pct", finite_or_null(cell.suggest_pct)},
              {"flags", std::move(flags)}};
}

}  // namespace

// With rows following RPM the target is checked against the axes before the
// axes themselves are, and the work is done load-major on the transposed grid.
Result<FuelResult> run_fuel_correction(const std::vector<FuelSample>& samples,
                                       const std::vector<double>& row_breakpoints,
                                       const std::vector<double>& col_breakpoints,
                                       bool rows_are_rpm, const Rows& target,
                                       const FuelConfig& config) {
  if (!rows_are_rpm) {
    return compute_fuel_corrections(samples, row_breakpoints, col_breakpoints, target, config);
  }
  const std::size_t rows = row_breakpoints.size();
  const std::size_t cols = col_breakpoints.size();
  if (!grid_has_shape(target, rows, cols)) return shape_error(rows, cols);
  Result<FuelResult> load_major = compute_fuel_corrections(
      samples, col_breakpoints, row_breakpoints, transpose_rows(target, rows, cols), config);
  if (!load_major) return load_major;
  FuelResult& result = load_major.value();
  result.cells = transpose_cells(result.cells, cols, rows);
  std::swap(result.rows, result.cols);
  return load_major;
}

Result<FuelResult> compute_fuel_corrections(const std::vector<FuelSample>& samples,
                                            const std::vector<double>& load_breakpoints,
                                            const std::vector<double>& rpm_breakpoints,
                                            const Rows& target, const FuelConfig& config) {
  if (!strictly_increasing(load_breakpoints) || !strictly_increasing(rpm_breakpoints)) {
    return make_error("Axis breakpoints must be strictly increasing");
  }
  const std::size_t rows = load_breakpoints.size();
  const std::size_t cols = rpm_breakpoints.size();
  if (!grid_has_shape(target, rows, cols)) return shape_error(rows, cols);
  const double cap = std::min(kHardCapPct, std::max(0.0, config.max_pct));

  FuelResult result;
  result.rows = rows;
  result.cols = cols;
  Accumulators acc(rows, cols);
  for (const FuelSample& sample : samples) {
    const std::optional<AxisPosition> load = locate_on_axis(sample.load, load_breakpoints);
    const std::optional<AxisPosition> rpm = locate_on_axis(sample.rpm, rpm_breakpoints);
    if (!load || !rpm) {
      ++result.outside_axes;
      continue;
    }
    spread_sample(sample, *load, *rpm, target, acc);
    ++result.used_samples;
  }

  result.cells.resize(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    result.cells[r].reserve(cols);
    for (std::size_t c = 0; c < cols; ++c) {
      result.cells[r].push_back(
          evaluate_cell(acc, r * cols + c, target[r][c], load_breakpoints[r], cap, config));
    }
  }
  return result;
}

// A cell the result does not cover keeps its value.
Rows apply_fuel_suggestions(const Rows& current, const FuelResult& result) {
  Rows proposed = current;
  for (std::size_t r = 0; r < proposed.size() && r < result.cells.size(); ++r) {
    for (std::size_t c = 0; c < proposed[r].size() && c < result.cells[r].size(); ++c) {
      proposed[r][c] *= 1.0 + result.cells[r][c].suggest_pct / 100.0;
    }
  }
  return proposed;
}

std::string fuel_change_reason(const FuelResult& result, std::size_t row, std::size_t col) {
  const FuelCell& cell = result.cells[row][col];
  std::string suffix;
  for (std::size_t i = 0; i < cell.flags.size(); ++i) {
    suffix += i == 0 ? "; " : ", ";
    suffix += cell.flags[i];
  }
  return fill("{}% from {} samples (AFR {} vs target {}){}",
              {fmt_signed_fixed(cell.suggest_pct, 1), fmt_uint(cell.samples),
               fmt_fixed(cell.mean_afr.value_or(0.0), 2), fmt_fixed(cell.target_afr, 1), suffix});
}

ChangeMeta fuel_change_meta(const FuelResult& result, const FuelConfig& config, std::size_t row,
                            std::size_t col) {
  const FuelCell& cell = result.cells[row][col];
  ChangeMeta meta;
  meta.samples = cell.samples;
  meta.afr_measured = round_optional(cell.mean_afr, 100.0);
  meta.afr_target = cell.target_afr;
  meta.afr_error_pct = round_optional(cell.error_pct, 10.0);
  if (has_clamp_flag(cell)) {
    meta.limit = ChangeLimit{"max_pct_per_pass", std::min(config.max_pct, kHardCapPct), "pct"};
  }
  return meta;
}

Json write_fuel_result(const FuelResult& result) {
  Json cells = Json::array();
  for (const std::vector<FuelCell>& row : result.cells) {
    Json out_row = Json::array();
    for (const FuelCell& cell : row) out_row.push_back(write_fuel_cell(cell));
    cells.push_back(std::move(out_row));
  }
  return Json{{"rows", result.rows},
              {"cols", result.cols},
              {"cells", std::move(cells)},
              {"used_samples", result.used_samples},
              {"outside_axes", result.outside_axes}};
}

}  // namespace gearloom
