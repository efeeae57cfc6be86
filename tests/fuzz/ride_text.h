// A small ride log as delimited text, made from input bytes: a time column
// and any of RPM, throttle, speed, AFR, timing, knock, coolant, intake air,
// gear, IAP and clutch channels under one of their usual names. The ride is
// a few segments (an RPM sweep at one throttle and gear, with its AFR,
// timing and knock), so one input reaches full-throttle pulls, knock rows
// and gear clusters; speed follows RPM through a gearbox or takes raw bytes.
// Noise and blank cells come from the input too. At most kMaxRideRows rows
// over at most 48 s.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/fmt.h"
#include "tests/fuzz/byte_reader.h"

namespace gearloom::fuzz {

constexpr std::size_t kMaxRideRows = 320;

namespace ride_text_detail {

enum Channel : std::size_t {
  rpm,
  throttle,
  speed,
  afr,
  timing,
  knock,
  coolant,
  intake_air,
  gear,
  iap,
  clutch,
  channel_count
};

// Three names per channel: the usual one first.
constexpr std::array<std::array<std::string_view, 3>, channel_count> kNames = {{
    {"RPM", "Engine Speed", "Engine RPM"},
    {"TPS", "Throttle", "ETV"},
    {"Speed", "Vehicle Speed", "GPS Speed"},
    {"AFR", "AFR1", "Air Fuel Ratio"},
    {"Ignition Advance", "Timing", "Ignition"},
    {"Knock", "Knock Retard", "Knock Level"},
    {"Coolant Temperature", "ECT", "Engine Temp"},
    {"IAT", "Intake Air Temp", "Inlet Air Temperature"},
    {"Gear", "Gear Position", "Gear"},
    {"IAP", "MAP", "Manifold Pressure"},
    {"Clutch", "Clutch Switch", "Clutch In"},
}};

constexpr std::array<int, channel_count> kDecimals = {0, 1, 1, 2, 1, 0, 0, 0, 0, 1, 0};

// Overall ratios (rpm per km/h) of a six-speed box; neutral has none.
constexpr std::array<double, 7> kGearbox = {0.0, 110.0, 80.0, 64.0, 54.0, 47.0, 42.0};
constexpr std::array<double, 5> kSteps = {0.01, 0.02, 0.05, 0.1, 0.15};
constexpr std::size_t kMaxSegments = 6;

struct Segment {
  std::size_t weight = 1;
  double rpm_from = 0.0;
  double rpm_to = 0.0;
  double throttle = 0.0;
  std::size_t gear = 0;
  std::optional<double> raw_speed;
  double afr = 13.0;
  double timing = 20.0;
  double knock = 0.0;
  double coolant = 90.0;
  double intake_air = 30.0;
  double iap = 50.0;
  bool clutch = false;
};

inline Segment read_segment(ByteReader& in) {
  Segment s;
  s.weight = 1 + in.below(16);
  s.rpm_from = 60.0 * in.byte();
  s.rpm_to = 60.0 * in.byte();
  s.throttle = in.byte() * 100.0 / 250.0;
  const std::uint8_t gear = in.byte();
  s.gear = gear % kGearbox.size();
  if ((gear & 0x80) != 0) s.raw_speed = static_cast<double>(in.byte());
  s.afr = 10.0 + 0.04 * in.byte();
  s.timing = -10.0 + 0.25 * in.byte();
  const std::uint8_t knock = in.byte();
  s.knock = knock >= 200 ? static_cast<double>(knock - 199) : 0.0;
  s.coolant = 0.5 * in.byte();
  s.intake_air = 0.25 * in.byte();
  const std::uint8_t iap_clutch = in.byte();
  s.iap = 0.4 * (iap_clutch & 0xFE);
  s.clutch = (iap_clutch & 1) != 0;
  return s;
}

// A small deterministic noise source.
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed * 2654435761u + 1u) {}
  // From -1 to 1.
  double next() {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<double>(state_ >> 8) / static_cast<double>(1u << 23) - 1.0;
  }

 private:
  std::uint32_t state_;
};

}  // namespace ride_text_detail

inline std::string make_ride_text(ByteReader& in) {
  using namespace ride_text_detail;
  const std::size_t rows = 1 + in.word() % kMaxRideRows;
  const double step = kSteps[in.below(kSteps.size())];
  const double start = 0.1 * in.byte();
  const std::uint16_t present = in.word();
  const std::uint8_t naming = in.byte();
  const std::uint8_t form = in.byte();
  const char delimiter = (form & 1) != 0 ? '\t' : ',';
  const std::string_view line_end = (form & 2) != 0 ? "\r\n" : "\n";
  const double gearbox_scale = 0.8 + 0.4 * in.byte() / 255.0;
  const std::uint8_t noise_byte = in.byte();
  const double noise_level = (noise_byte & 0x0F) / 15.0;
  Noise noise(noise_byte);
  const std::uint8_t blanks = in.byte();
  const std::size_t blank_every = blanks == 0 ? 0 : 3 + blanks % 29;

  std::vector<Segment> segments(1 + in.below(kMaxSegments));
  std::size_t total_weight = 0;
  for (Segment& segment : segments) {
    segment = read_segment(in);
    total_weight += segment.weight;
  }

  // The channels: without the top bit, the ones fuel and ignition work needs
  // (RPM, throttle, speed, AFR, timing, coolant, IAP) and the others by
  // their bits; with it, RPM unless bit 0 says otherwise and each other by
  // its bit.
  constexpr std::uint16_t kCore =
      1 << rpm | 1 << throttle | 1 << speed | 1 << afr | 1 << timing | 1 << coolant | 1 << iap;
  const bool by_bits = (present & 0x8000) != 0;
  std::vector<std::size_t> columns;
  for (std::size_t c = 0; c < channel_count; ++c) {
    const bool bit = (present >> c & 1) != 0;
    const bool on = c == rpm ? !bit || !by_bits : bit || (!by_bits && (kCore >> c & 1) != 0);
    if (on) columns.push_back(c);
  }

  std::string text = "Time";
  for (std::size_t c : columns) {
    text += delimiter;
    text += kNames[c][(naming >> (c % 4)) % 3];
  }
  text += line_end;

  std::size_t segment = 0;
  std::size_t segment_first = 0;
  std::size_t segment_rows = rows * segments[0].weight / total_weight + 1;
  std::array<double, channel_count> value{};
  for (std::size_t i = 0; i < rows; ++i) {
    while (i >= segment_first + segment_rows && segment + 1 < segments.size()) {
      segment_first += segment_rows;
      ++segment;
      segment_rows = rows * segments[segment].weight / total_weight + 1;
    }
    const Segment& s = segments[segment];
    const double along =
        segment_rows > 1 ? static_cast<double>(i - segment_first) / (segment_rows - 1) : 0.0;
    value[rpm] = s.rpm_from + (s.rpm_to - s.rpm_from) * along + 60.0 * noise_level * noise.next();
    value[throttle] = s.throttle;
    const double ratio = kGearbox[s.gear] * gearbox_scale;
    value[speed] = s.raw_speed ? *s.raw_speed : ratio > 0.0 ? value[rpm] / ratio : 0.0;
    value[afr] = s.afr + 0.3 * noise_level * noise.next();
    value[timing] = s.timing;
    value[knock] = s.knock > 0.0 && (i - segment_first) % 7 == 0 ? s.knock : 0.0;
    value[coolant] = s.coolant;
    value[intake_air] = s.intake_air;
    value[gear] = static_cast<double>(s.gear);
    value[iap] = s.iap;
    value[clutch] = s.clutch ? 1.0 : 0.0;

    text += fmt_fixed(start + step * static_cast<double>(i), 3);
    for (std::size_t k = 0; k < columns.size(); ++k) {
      text += delimiter;
      if (blank_every != 0 && i % blank_every == k % blank_every) continue;
      text += fmt_fixed(value[columns[k]], kDecimals[columns[k]]);
    }
    text += line_end;
  }
  return text;
}

}  // namespace gearloom::fuzz
