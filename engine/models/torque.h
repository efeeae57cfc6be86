// The torque proxy: the crankshaft's angular acceleration during full-throttle
// pulls, as least-squares slopes of ω over short time windows, binned by rpm
// per gear and scaled to the shortest gear, gives a relative torque curve per
// gear with a 95 % interval per bin. Relative only: wind, slope, traction
// control and rider position distort it. One pass finds the pulls; the slope
// windows move with two pointers, so the cost is linear in the rows; the
// working data is one accumulator per run of slopes in one bin.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/result.h"
#include "engine/logs/log.h"
#include "engine/models/gear_estimate.h"

namespace gearloom {

struct TorqueConfig {
  double wot_tps = 90.0;
  double min_seconds = 1.0;
  double coolant_min = 75.0;
  double coolant_max = 105.0;
  double afr_min = 11.5;
  double afr_max = 14.0;
  double window_s = 0.15;
  double bin_rpm = 500.0;
  double max_gap_s = 0.05;
  std::uint64_t min_bin_samples = 20;
};

struct TorquePull {
  std::uint64_t id = 0;  // 1 for the first pull of the log
  std::uint32_t gear = 0;
  double t_start = 0.0;
  double t_end = 0.0;
  double rpm_start = 0.0;
  double rpm_end = 0.0;
};

struct TorquePoint {
  double rpm = 0.0;        // bin number × bin_rpm
  double domega_dt = 0.0;  // mean slope, rad/s²
  double tau_rel = 0.0;
  std::optional<double> ci95;
  std::uint64_t samples = 0;
  std::uint64_t pulls = 0;
};

struct TorqueCurve {
  std::uint32_t gear = 0;
  double ratio = 0.0;
  std::vector<TorquePoint> points;  // ascending rpm
};

struct TorqueResult {
  std::vector<TorquePull> pulls;
  std::vector<TorqueCurve> curves;  // ascending gear
  std::vector<std::string> notes;
};

// All ten members of an object, or an array of exactly ten values in
// declaration order; none for anything else.
std::optional<TorqueConfig> read_torque_config(const Json* value);

// The full-throttle pulls of a log over its gear assignment, or "No RPM
// channel" / "No throttle (ETV/TPS) channel".
Result<std::vector<TorquePull>> find_full_throttle_pulls(
    const LogData& log, const std::vector<std::uint32_t>& assignment, const TorqueConfig& config);

Result<TorqueResult> torque_curves(const LogData& log, const GearEstimate& gears,
                                   const TorqueConfig& config);

// The same from the pulls find_full_throttle_pulls gave for this log, this
// gear assignment and this config, so a caller that has them does not look
// for them again.
Result<TorqueResult> torque_curves(const LogData& log, const GearEstimate& gears,
                                   const TorqueConfig& config, std::vector<TorquePull> pulls);

// {pulls, curves, notes}; a number that is not finite as null.
Json write_torque_result(const TorqueResult& result);

}  // namespace gearloom
