// Log timing and channel summaries.
#include "engine/logs/log_summary.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/text.h"

namespace gearloom {

namespace {

// Condenses an imported log into row count, duration, typical sample step and per-channel ranges,
// then writes that as JSON. summarize_log gathers the figures and leaves those it cannot determine
// empty; log_timing_to_json turns them into null. Units are guessed from names alone, by ordered
// substring tests.
bool has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool has_any(std::string_view text, std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts) {
    if (has(text, part)) return true;
  }
  return false;
}

// The median positive step, or none.
std::optional<double> median_positive_step(const std::vector<double>& time) {
  std::vector<double> steps;
  steps.reserve(time.size());
  for (std::size_t i = 1; i < time.size(); ++i) {
    double step = time[i] - time[i - 1];
    // Repeated or backward times, and steps involving NaN, fail this test and do not distort the
    // median.
    if (step > 0) steps.push_back(step);
  }
  if (steps.empty()) return std::nullopt;
  // With an even count this picks the upper of the two middle steps: for 0.01, 0.02, 0.03 and 0.04
  // it is index 2, so 0.03.
  auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
  std::nth_element(steps.begin(), middle, steps.end());
  return *middle;
}

// The least and greatest values leave out blanks (NaN); of equal values
// (0 and -0) the first is kept.
ChannelSummary summarize_channel(const std::string& name, const std::vector<double>& column) {
  ChannelSummary out;
  out.name = name;
  out.unit_inferred = infer_unit(name);
  std::uint64_t values = 0;
  double least = std::numeric_limits<double>::infinity();
  double greatest = -std::numeric_limits<double>::infinity();
  for (double v : column) {
    if (std::isnan(v)) continue;
    ++values;
    least = std::min(least, v);
    greatest = std::max(greatest, v);
  }
  // An all-blank column leaves both ends empty instead of exposing the starting infinities.
  if (values != 0) {
    out.min = least;
    out.max = greatest;
  }
  out.blank = column.size() - values;
  return out;
}

Json optional_number(const std::optional<double>& value) {
  // JSON has no NaN or infinity, so a channel whose minimum is infinite is written as null too.
  return value && std::isfinite(*value) ? Json(*value) : Json(nullptr);
}

}  // namespace

std::string infer_unit(std::string_view name) {
  std::string folded = ascii_lower(name);
  std::string_view n = folded;
  // The first matching test wins, so the order is part of the result: "Battery Temp" is a
  // temperature because "temp" is tested before "batt".
  if (has(n, "(kpa)") || n.starts_with("iap")) return "kPa";
  if (has(n, "map") && !has(n, "mode")) return "kPa";
  if (has_any(n, {"manifold", "pressure"})) return "kPa";
  if (has(n, "rpm")) return "rpm";
  if (has(n, "lambda")) return "lambda";
  if (has(n, "afr")) return "AFR";
  // "ect" and "iat" must match the whole name; as substrings they would also catch "Injector" and
  // "Variation".
  if (has(n, "temp") || n == "ect" || n == "iat") return "\u00B0C";
  if (has_any(n, {"tps", "throttle", "etv", "aps"})) return "%";
  if (has(n, "speed")) return "km/h (assumed)";
  if (has_any(n, {"volt", "batt"})) return "V";
  if (has_any(n, {"ign", "timing", "advance", "lean", "angle"})) return "deg";
  if (has_any(n, {"clutch", "neutral", "switch"})) return "bool";
  if (has(n, "gear")) return "gear";
  if (has(n, "time")) return "s";
  return "unknown";
}

LogTiming summarize_log(const LogData& data) {
  LogTiming out;
  out.rows = data.time.size();
  out.duration_s = data.time.empty() ? 0.0 : data.time.back();
  if (std::optional<double> step = median_positive_step(data.time)) {
    // Rounds to whole microseconds, then expresses them in milliseconds. A step of 0.03 s gives 30
    // ms, and a rate of 33.33 Hz taken from the unrounded step.
    out.median_dt_ms = std::round(*step * 1'000'000.0) / 1000.0;
    out.rate_hz = std::round(100.0 / *step) / 100.0;
  }
  out.channels.reserve(data.channels.size());
  for (std::size_t i = 0; i < data.channels.size(); ++i) {
    // at() throws if a channel has no column, so a mismatched log fails here.
    out.channels.push_back(summarize_channel(data.channels[i], data.columns.at(i)));
  }
  return out;
}

Json log_timing_to_json(const LogTiming& timing) {
  Json channels = Json::array();
  for (const ChannelSummary& channel : timing.channels) {
    channels.push_back(Json{{"name", channel.name},
                            {"unit_inferred", channel.unit_inferred},
                            {"min", optional_number(channel.min)},
                            {"max", optional_number(channel.max)},
                            {"blank", channel.blank}});
  }
  Json out = Json::object();
  out["rows"] = timing.rows;
  out["duration_s"] = timing.duration_s;
  out["median_dt_ms"] = optional_number(timing.median_dt_ms);
  out["rate_hz"] = optional_number(timing.rate_hz);
  out["channels"] = std::move(channels);
  return out;
}

}  // namespace gearloom
