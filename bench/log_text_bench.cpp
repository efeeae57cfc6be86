// Throughput of the delimited text log reader over a one-hour ride (180,000
// rows of 40 channels, about 49 MiB), against two floors: a bare scan that
// walks the fields and converts each with std::from_chars, and the same scan
// storing every value in its column, as any reader that keeps a log must.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bench/log_fixtures.h"
#include "engine/logs/log_text.h"

namespace gearloom {
namespace {

constexpr std::size_t kRows = bench::kRideRows;
constexpr std::size_t kChannels = bench::kRideChannels;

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
  static const std::string text = bench::ride_csv();
  return text;
}

const std::string& ride_log_decimal_comma() {
  static const std::string text = to_decimal_comma(ride_log());
  return text;
}

void read_log(benchmark::State& state, const std::string& text,
              const TextReadSharing& sharing = default_text_read_sharing()) {
  std::size_t rows = 0;
  for (auto _ : state) {
    const TextLogRead read = read_text_log("ride.csv", text, sharing);
    rows = std::holds_alternative<LogData>(read) ? std::get<LogData>(read).time.size() : 0;
    benchmark::DoNotOptimize(rows);
  }
  if (rows != kRows) state.SkipWithError("the log did not read");
  state.SetLabel(std::to_string(text.size() >> 20) + " MiB");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ReadTextLog(benchmark::State& state) { read_log(state, ride_log()); }

// The same log with its rows shared among 1, 2, 4 and 8 threads (the reader
// takes as many as the machine has, eight at most).
void BM_ReadTextLogThreads(benchmark::State& state) {
  const auto threads = static_cast<std::size_t>(state.range(0));
  read_log(state, ride_log(),
           TextReadSharing{threads, default_text_read_sharing().min_stretch_bytes});
}

void BM_ReadTextLogDecimalComma(benchmark::State& state) {
  read_log(state, ride_log_decimal_comma());
}

// The floor: every field of every line handed to from_chars, nothing stored.
void BM_ScanFieldsWithFromChars(benchmark::State& state) {
  const std::string& text = ride_log();
  for (auto _ : state) {
    const double sum = bench::scan_numbers(text, ',');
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

BENCHMARK(BM_ReadTextLog)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadTextLogThreads)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ReadTextLogDecimalComma)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanFieldsWithFromChars)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanAndStoreFields)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gearloom
