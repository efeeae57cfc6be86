// Throughput of the delimited text log reader over a one-hour ride (180,000
// rows of 40 channels, about 52 MB), against two floors: a bare scan that
// walks the fields and converts each with std::from_chars, and the same scan
// storing every value in its column, as any reader that keeps a log must.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/log_text.h"

namespace gearloom {
namespace {

constexpr int kRows = 180'000;
constexpr int kChannels = 40;

void append_fixed(std::string& out, double value, int decimals) {
  char text[32];
  const auto [end, ec] =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  if (ec == std::errc()) out.append(text, end);
}

// One gauge of the log: a range and the decimals it is written with.
struct Gauge {
  double low;
  double high;
  int decimals;
};

// AFR, throttle, temperature, pressures, counters, advance, gear, speeds.
constexpr Gauge kGauges[] = {
    {10.0, 18.0, 3},   {0.0, 100.0, 3},       {-20.0, 120.0, 3},  {1000.0, 9999.0, 3},
    {100.0, 999.0, 3}, {1000.0, 65535.0, 1},  {-100.0, 100.0, 3}, {0.0, 6.0, 0},
    {100.0, 999.0, 3}, {10000.0, 99999.0, 3},
};

// A comma-separated log as a logger writes it: Time at 50 Hz with two
// decimals, RPM as an integer, then gauges with 0 to 3 decimals, and now
// and then a blank field.
std::string make_ride_log() {
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::string text = "Time,RPM";
  for (int c = 2; c < kChannels; ++c) text += ",Channel " + std::to_string(c);
  text += '\n';
  text.reserve(60u << 20);

  double rpm = 3000.0;
  for (int row = 0; row < kRows; ++row) {
    append_fixed(text, 123.46 + row * 0.02, 2);
    text += ',';
    rpm = std::clamp(rpm + (unit(random) - 0.5) * 120.0, 1200.0, 13500.0);
    append_fixed(text, rpm, 0);
    for (int c = 2; c < kChannels; ++c) {
      text += ',';
      if (unit(random) < 0.01) continue;  // a blank field
      const Gauge& gauge = kGauges[c % std::size(kGauges)];
      const double value = gauge.low + unit(random) * (gauge.high - gauge.low);
      append_fixed(text, gauge.decimals == 0 ? std::round(value) : value, gauge.decimals);
    }
    text += '\n';
  }
  return text;
}

// The same log with ";" separators and decimal commas.
std::string to_decimal_comma(std::string text) {
  for (char& c : text) {
    if (c == ',') {
      c = ';';
    } else if (c == '.') {
      c = ',';
    }
  }
  return text;
}

const std::string& ride_log() {
  static const std::string text = make_ride_log();
  return text;
}

const std::string& ride_log_decimal_comma() {
  static const std::string text = to_decimal_comma(ride_log());
  return text;
}

void read_log(benchmark::State& state, const std::string& text) {
  std::size_t rows = 0;
  for (auto _ : state) {
    const TextLogRead read = read_text_log("ride.csv", text);
    rows = std::holds_alternative<LogData>(read) ? std::get<LogData>(read).time.size() : 0;
    benchmark::DoNotOptimize(rows);
  }
  if (rows != static_cast<std::size_t>(kRows)) state.SkipWithError("the log did not read");
  state.SetLabel(std::to_string(text.size() >> 20) + " MiB");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ReadTextLog(benchmark::State& state) { read_log(state, ride_log()); }

void BM_ReadTextLogDecimalComma(benchmark::State& state) {
  read_log(state, ride_log_decimal_comma());
}

// The floor: every field of every line handed to from_chars, nothing stored.
void BM_ScanFieldsWithFromChars(benchmark::State& state) {
  const std::string& text = ride_log();
  for (auto _ : state) {
    double sum = 0.0;
    const char* field = text.data();
    const char* const end = field + text.size();
    while (field < end) {
      const char* stop = field;
      while (stop != end && *stop != ',' && *stop != '\n') ++stop;
      double value = 0.0;
      if (std::from_chars(field, stop, value).ec == std::errc()) sum += value;
      field = stop + 1;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The floor for a reader that keeps the values: the same scan, each value
// appended to its column in columns reserved beforehand. The difference to
// the bare scan is the cost of first touching about 58 MB of new memory.
void BM_ScanAndStoreFields(benchmark::State& state) {
  const std::string& text = ride_log();
  for (auto _ : state) {
    std::vector<std::vector<double>> columns(kChannels);
    for (std::vector<double>& column : columns) column.reserve(kRows + 1);
    const char* field = text.data();
    const char* const end = field + text.size();
    std::size_t index = 0;
    while (field < end) {
      const char* stop = field;
      while (stop != end && *stop != ',' && *stop != '\n') ++stop;
      double value = std::numeric_limits<double>::quiet_NaN();
      std::from_chars(field, stop, value);
      columns[index].push_back(value);
      index = stop != end && *stop == ',' ? index + 1 : 0;
      field = stop + 1;
    }
    benchmark::DoNotOptimize(columns.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_ReadTextLog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTextLogDecimalComma)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanFieldsWithFromChars)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanAndStoreFields)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gearloom
