// What the logs say about one cell of the ignition table: samples, the mean
// temperatures, AFR and logged timing, knock rows and distinct full-throttle
// pulls. The proposal engine reads nothing else of the logs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gearloom {

struct IgnitionCellStats {
  std::optional<double> coolant;            // °C, mean of finite samples
  std::optional<double> iat;                // °C, mean of finite samples
  std::optional<double> afr;                // mean of plausible samples, when there are enough
  std::optional<double> logged_ign;         // degrees, mean of finite samples
  std::optional<std::string> knock_source;  // key of the last knock row binned here
  std::uint64_t samples = 0;
  std::uint64_t pulls = 0;
  std::uint64_t knock_rows = 0;    // samples with knock information
  std::uint64_t knock_events = 0;  // samples flagged as knock
};

// One row per RPM breakpoint, one cell per TPS breakpoint.
using IgnitionStatsGrid = std::vector<std::vector<IgnitionCellStats>>;

}  // namespace gearloom
