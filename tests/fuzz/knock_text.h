// A knock box's log of an imported ride, made from input bytes: the box
// runs on its own clock (shifted from the ride's by up to ±6.4 s, in seconds
// or milliseconds), samples the ride's RPM at its own rate with some noise,
// and reports knock levels per cylinder with a few knock bursts. Its mapping
// names those columns (or, now and then, a column it does not have), so
// that automatic alignment, the knock flags and the attribution to ride rows
// all have work.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/fmt.h"
#include "engine/core/json.h"
#include "engine/logs/log.h"
#include "engine/models/channel_aliases.h"
#include "tests/fuzz/byte_reader.h"
#include "tests/fuzz/ride_text.h"
#include "tests/fuzz/settings_json.h"

namespace gearloom::fuzz {

struct MadeKnockLog {
  std::string text;
  Json mapping;
};

namespace knock_text_detail {

constexpr std::array<double, 3> kSteps = {0.02, 0.05, 0.1};
constexpr std::size_t kMaxBursts = 6;

// The ride's value at time t by linear interpolation (the nearest end
// outside it); NaN without samples. The times asked for rise, so the walk
// goes on from the segment of the last call (`at`).
inline double ride_value_at(const std::vector<double>& time, const std::vector<double>& value,
                            double t, std::size_t& at) {
  const std::size_t n = std::min(time.size(), value.size());
  if (n == 0) return std::nan("");
  while (at + 1 < n && time[at + 1] < t) ++at;
  if (at + 1 >= n || !(time[at + 1] > time[at])) return value[at];
  const double share = std::clamp((t - time[at]) / (time[at + 1] - time[at]), 0.0, 1.0);
  return value[at] + share * (value[at + 1] - value[at]);
}

inline Json column_list(ByteReader& in, std::size_t cylinders, std::string_view name) {
  Json list = Json::array();
  const std::uint8_t v = in.byte();
  if (v % 4 == 0) return list;
  for (std::size_t c = 0; c < cylinders; ++c) {
    list.push_back(v % 16 == 3 ? std::string("Cyl ") + fmt_uint(c + 9)
                               : std::string(name) + " " + fmt_uint(c + 1));
  }
  return list;
}

}  // namespace knock_text_detail

inline MadeKnockLog make_knock_text(ByteReader& in, const LogData& ride) {
  using namespace knock_text_detail;
  const double offset = 0.05 * (static_cast<double>(in.byte()) - 128.0);
  const double step = kSteps[in.below(kSteps.size())];
  const std::uint8_t form = in.byte();
  const bool milliseconds = (form & 1) != 0;
  const std::size_t cylinders = 1 + (form >> 1) % 4;
  const double rpm_noise = 20.0 * ((form >> 3) % 8);
  std::array<double, kMaxBursts> bursts{};
  const std::size_t burst_count = in.below(kMaxBursts + 1);
  for (std::size_t b = 0; b < burst_count; ++b) bursts[b] = in.byte() / 255.0;

  const std::vector<double>* rpm = find_alias_column(ride, kEngineSpeedAliases);
  const std::vector<double> no_rpm;
  const double first = ride.time.empty() ? 0.0 : ride.time.front();
  const double last = ride.time.empty() ? 1.0 : ride.time.back();
  const double span = std::isfinite(last - first) ? std::clamp(last - first, 0.0, 48.0) : 0.0;
  const std::size_t rows =
      std::min<std::size_t>(kMaxRideRows, 2 + static_cast<std::size_t>(span / step));

  std::string text = milliseconds ? "Box ms" : "Time";
  text += ",Engine RPM";
  for (std::size_t c = 0; c < cylinders; ++c) text += ",Knock Level " + fmt_uint(c + 1);
  text += ",Knock Retard 1,Knock Count 1\n";
  std::size_t at = 0;
  for (std::size_t i = 0; i < rows; ++i) {
    const double ride_t = first + step * static_cast<double>(i);
    const double box_t = ride_t - offset + 5.0;
    text += milliseconds ? fmt_fixed(box_t * 1000.0, 0) : fmt_fixed(box_t, 3);
    const double noise = rpm_noise * std::sin(static_cast<double>(i) * 1.7);
    text += ',';
    text += fmt_fixed(ride_value_at(ride.time, rpm ? *rpm : no_rpm, ride_t, at) + noise, 0);
    const double along = static_cast<double>(i) / static_cast<double>(rows);
    bool knock = false;
    for (std::size_t b = 0; b < burst_count; ++b)
      knock = knock || std::fabs(along - bursts[b]) < 0.01;
    for (std::size_t c = 0; c < cylinders; ++c) {
      text += ',';
      text += knock && (c + i) % 2 == 0 ? "9" : "1";
    }
    text += knock ? ",2.5,1\n" : ",0,0\n";
  }

  Json mapping = Json::object();
  const std::uint8_t names = in.byte();
  if ((names & 1) != 0) mapping["time"] = milliseconds ? "box_ms" : "time";
  mapping["time_scale"] = milliseconds && (names & 2) == 0 ? Json(0.001) : number_setting(in, 1.0);
  if ((names & 4) == 0) mapping["rpm"] = (names & 8) != 0 ? "engine-rpm" : "Engine RPM";
  mapping["level"] = column_list(in, cylinders, "Knock Level");
  mapping["level_threshold"] = number_setting(in, 5.0);
  mapping["retard"] = column_list(in, 1, "Knock Retard");
  mapping["retard_threshold"] = number_setting(in, 2.0);
  mapping["count"] = column_list(in, 1, "Knock Count");
  if ((names & 0x10) != 0) {
    // The same record as the array of its eight fields.
    Json array = Json::array();
    for (const char* key : {"time", "time_scale", "rpm", "level", "level_threshold", "retard",
                            "retard_threshold", "count"}) {
      array.push_back(mapping.contains(key) ? mapping[key] : Json(nullptr));
    }
    mapping = std::move(array);
  }
  return {std::move(text), std::move(mapping)};
}

}  // namespace gearloom::fuzz
