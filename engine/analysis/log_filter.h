// The sample filter of fuel analysis: row by row, keeps steady, warm, loaded
// running at a known operating point and pairs it with the AFR the wideband
// read a transport delay later. One forward pass per log. Also the reading of
// the filter and fuel settings records from JSON (all or nothing: an invalid
// record gives its defaults).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/analysis/fuel.h"
#include "engine/core/json.h"
#include "engine/core/result.h"
#include "engine/logs/log.h"

namespace gearloom {

struct FilterCounts {
  std::uint64_t total = 0;
  std::uint64_t kept = 0;
  std::uint64_t cold = 0;
  std::uint64_t clutch = 0;
  std::uint64_t neutral = 0;
  std::uint64_t decel = 0;
  std::uint64_t idle = 0;
  std::uint64_t afr_range = 0;
  std::uint64_t missing = 0;
  std::uint64_t no_delay_match = 0;
};

struct FuelSample {
  double rpm = 0.0;
  double load = 0.0;
  double afr = 0.0;
};

struct FilteredLog {
  std::vector<FuelSample> samples;
  FilterCounts counts;
};

// A refusal names the missing channel ("No RPM channel mapped", ...).
Result<FilteredLog> filter_log_samples(const ImportedLog& log, LoadAxis load,
                                       const FilterConfig& filter);

double transport_delay_ms(double rpm, const std::vector<DelayPoint>& curve);

// Settings readers: none when the value is absent, null or invalid in any way
// (the caller then uses the defaults).
std::optional<LoadAxis> read_load_axis_kind(const Json* value);
std::optional<FilterConfig> read_filter_config(const Json* value);
std::optional<FuelConfig> read_fuel_config(const Json* value);
std::optional<std::uint64_t> read_count_value(const Json& value);
std::optional<std::vector<DelayPoint>> read_delay_curve(const Json& value);

// Any JSON number as a double; none otherwise.
std::optional<double> read_number_arg(const Json& args, std::string_view key);

Json write_filter_counts(const FilterCounts& counts);

}  // namespace gearloom
