// Fuel correction: settings of the analysis and its per-cell outcome.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/result.h"
#include "engine/core/rows.h"

namespace gearloom {

struct FuelConfig {
  double max_pct = 8.0;
  std::uint64_t min_samples = 20;
  double no_lean_above_load = 80.0;
  double deadband_pct = 0.5;
};

// Which log channel is the load of a fuel table.
enum class LoadAxis { iap, tps };

struct FuelCell {
  std::uint64_t samples = 0;
  double weight = 0.0;
  std::optional<double> mean_afr;
  double target_afr = 0.0;
  std::optional<double> error_pct;
  double suggest_pct = 0.0;
  std::vector<std::string> flags;
};

struct FuelResult {
  std::uint64_t rows = 0;
  std::uint64_t cols = 0;
  std::vector<std::vector<FuelCell>> cells;
  std::uint64_t used_samples = 0;
  std::uint64_t outside_axes = 0;
};

struct FuelSample;
struct ChangeMeta;

// Spreads the samples over the table in its own orientation (rows follow RPM
// when rows_are_rpm). Refusals: "Axis breakpoints must be strictly
// increasing", "Target AFR table is not {} x {} like the axes".
Result<FuelResult> run_fuel_correction(const std::vector<FuelSample>& samples,
                                       const std::vector<double>& row_breakpoints,
                                       const std::vector<double>& col_breakpoints,
                                       bool rows_are_rpm, const Rows& target,
                                       const FuelConfig& config);

// Load-major correction (load rows, RPM columns).
Result<FuelResult> compute_fuel_corrections(const std::vector<FuelSample>& samples,
                                            const std::vector<double>& load_breakpoints,
                                            const std::vector<double>& rpm_breakpoints,
                                            const Rows& target, const FuelConfig& config);

// current x (1 + suggest_pct / 100), cell by cell.
Rows apply_fuel_suggestions(const Rows& current, const FuelResult& result);

std::string fuel_change_reason(const FuelResult& result, std::size_t row, std::size_t col);
ChangeMeta fuel_change_meta(const FuelResult& result, const FuelConfig& config, std::size_t row,
                            std::size_t col);

// {rows, cols, cells, used_samples, outside_axes}; none and non-finite as null.
Json write_fuel_result(const FuelResult& result);

// The last fuel analysis: the analysed slot, its result and load axis.
struct FuelRun {
  std::string slot;
  FuelResult result;
  LoadAxis load = LoadAxis::iap;
};

}  // namespace gearloom
