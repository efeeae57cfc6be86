// A one-hour ride as a rider exports it to CSV: 180,000 rows at 50 samples a
// second, 30 channels, about 48 MB. The first eight channels are those of
// the benchmarks' ride (time, RPM, TPS, IAP, AFR, coolant, gear, clutch);
// the other 22 carry five or six decimals, and half of them swing around zero, so
// values such as "-0.261415" stand in the text as they do in a real export.
#pragma once

#include <cstddef>
#include <string>

#include "bench/log_fixtures.h"

namespace gearloom::testing_support {

inline constexpr std::size_t kHourRideChannels = 30;

inline void append_hour_ride_value(std::string& out, std::size_t row, std::size_t c) {
  if (c < 8) return bench::append_ride_value(out, row, c);
  const double wave = static_cast<double>((row * (c + 3)) % 2000) / 1000.0 - 1.0;  // -1 .. 1
  const double value = c % 2 == 0 ? wave * 0.75 : 1000.0 * static_cast<double>(c) + 370.0 * wave;
  bench::append_fixed(out, value, c % 4 == 0 ? 6 : 5);
}

inline std::string hour_ride_csv(std::size_t rows = bench::kRideRows) {
  std::string out;
  out.reserve(rows * 280);
  for (std::size_t c = 0; c < kHourRideChannels; ++c) {
    if (c > 0) out.push_back(',');
    out += bench::ride_channel(c);
  }
  out.push_back('\n');
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < kHourRideChannels; ++c) {
      if (c > 0) out.push_back(',');
      append_hour_ride_value(out, r, c);
    }
    out.push_back('\n');
  }
  return out;
}

}  // namespace gearloom::testing_support
