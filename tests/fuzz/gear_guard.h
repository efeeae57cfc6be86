// TEMPORARY: the gear estimate still ends the process when it has no
// positive gear to assign rows to: a clustering with no histogram peak, an
// empty list of the rider's ratios, or a list of the rider's ratios none of
// which is a positive number (the last reproduced by
// tests/fuzz/open/gears_no_positive_rider_ratio.requests). Until that is mended, the operations
// target does not run an operation that estimates gears ("gears.estimate", "torque.curves",
// "ignition.advance") on a log where the estimate would find no such gear, so that fuzzing goes on
// past it. The test below repeats the estimate's clustering rule (its histogram of ln(rpm / speed),
// 369 bins of 0.01 from a ratio of 10, smoothed 1-2-1, and a peak at least a third of min_share of
// the usable rows high); delete this file and its one use once the estimate answers an empty list
// of gears for all three.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "engine/core/args.h"
#include "engine/models/channel_aliases.h"
#include "engine/models/gear.h"
#include "engine/ops/state.h"

namespace gearloom::fuzz {

namespace gear_guard_detail {

constexpr int kBins = 369;
constexpr std::uint64_t kMinClusterRows = 200;

inline bool finds_no_gear(const LogData& log, const GearConfig& config) {
  const std::vector<double>* rpm = find_alias_column(log, kEngineSpeedAliases);
  const std::vector<double>* speed = find_alias_column(log, kVehicleSpeedAliases);
  if (rpm == nullptr || speed == nullptr) return false;
  if (config.known_ratios) {
    for (double ratio : *config.known_ratios) {
      if (ratio > 0.0 && std::isfinite(ratio)) return false;
    }
    return true;
  }
  std::array<double, kBins> counts{};
  std::uint64_t usable = 0;
  const std::size_t rows = std::min(rpm->size(), speed->size());
  for (std::size_t i = 0; i < rows; ++i) {
    const double r = (*rpm)[i];
    const double s = (*speed)[i];
    if (!(std::isfinite(r) && std::isfinite(s) && s >= config.min_speed && s <= config.max_speed &&
          r >= config.min_rpm)) {
      continue;
    }
    ++usable;
    const double place = (std::log(r / s) - std::log(10.0)) / 0.01;
    if (!(place >= 0.0 && place < kBins)) continue;
    counts[static_cast<std::size_t>(place)] += 1.0;
  }
  if (usable < kMinClusterRows) return false;
  std::array<double, kBins> smooth{};
  for (int l = 0; l < kBins; ++l) {
    const double left = l > 0 ? counts[l - 1] : 0.0;
    const double right = l + 1 < kBins ? counts[l + 1] : 0.0;
    smooth[l] = 0.25 * left + 0.5 * counts[l] + 0.25 * right;
  }
  const double threshold = static_cast<double>(usable) * config.min_share / 3.0;
  for (int l = 1; l + 1 < kBins; ++l) {
    if (smooth[l] >= threshold && smooth[l] > smooth[l - 1] && smooth[l] >= smooth[l + 1]) {
      return false;
    }
  }
  return true;
}

}  // namespace gear_guard_detail

// True when the operation would estimate gears on a log where it finds none.
inline bool runs_into_open_gear_crash(std::string_view name, const Json& args,
                                      const EngineState& state) {
  if (name != "gears.estimate" && name != "torque.curves" && name != "ignition.advance") {
    return false;
  }
  GearConfig config = state.gear_config;
  if (name == "gears.estimate") {
    if (std::optional<GearConfig> given = read_gear_config(find_arg(args, "config"))) {
      config = std::move(*given);
    }
  }
  for (const ImportedLog& log : state.logs) {
    if (gear_guard_detail::finds_no_gear(log.data, config)) return true;
  }
  return false;
}

}  // namespace gearloom::fuzz
