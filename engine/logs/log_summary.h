// The summary of one imported log for the page: rows, span, typical sample
// step and rate, and per channel its range, blanks and a unit guessed from
// its name. One pass over each column and one sort of the positive steps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/json.h"
#include "engine/logs/log.h"

namespace gearloom {

struct ChannelSummary {
  std::string name;
  std::string unit_inferred;
  std::optional<double> min;
  std::optional<double> max;
  std::uint64_t blank = 0;
};

struct LogTiming {
  std::uint64_t rows = 0;
  double duration_s = 0.0;
  std::optional<double> median_dt_ms;
  std::optional<double> rate_hz;
  std::vector<ChannelSummary> channels;
};

LogTiming summarize_log(const LogData& data);

// The unit a channel name suggests ("kPa", "rpm", "°C", ... or "unknown").
std::string infer_unit(std::string_view name);

Json log_timing_to_json(const LogTiming& timing);

}  // namespace gearloom
