// Fuel correction: settings of the analysis and its per-cell outcome.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// The last fuel analysis: the analysed slot, its result and load axis.
struct FuelRun {
  std::string slot;
  FuelResult result;
  LoadAxis load = LoadAxis::iap;
};

}  // namespace gearloom
