// Benchmarks of fuel analysis on data made in memory: the sample filter over
// rides of 50 rows a second, and the correction of kept samples on a 35 x 30
// fuel table. The argument is the number of rows or samples; one log is
// 180,000 of them (an hour), so 540,000 is three logs. The "s_per_log"
// counter is the time one log's worth costs: it stays flat across the sizes
// when the cost grows linearly.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/analysis/fuel.h"
#include "engine/analysis/log_filter.h"

namespace {

using gearloom::FuelSample;

constexpr double kRowsPerLog = 180'000.0;
constexpr std::size_t kLoadBreakpoints = 35;
constexpr std::size_t kRpmBreakpoints = 30;

// A ride whose values move like the benchmark fixtures' text logs: RPM over
// 3000..12000, TPS 0..100, IAP 20..100 kPa, AFR 11.5..15.5, coolant 60..90,
// the clutch pulled for 10 s every 20 s.
gearloom::ImportedLog ride_log(std::size_t rows) {
  gearloom::ImportedLog log;
  log.data.name = "ride";
  log.data.channels = {"RPM", "IAP", "TPS", "AFR", "Coolant Temp", "Gear", "Clutch"};
  log.data.columns.assign(log.data.channels.size(), std::vector<double>(rows));
  log.data.time.resize(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    log.data.time[r] = static_cast<double>(r) * 0.02;
    log.data.columns[0][r] = 3000.0 + 9000.0 * static_cast<double>((r * 7919) % 1000) / 1000.0;
    log.data.columns[1][r] = 20.0 + static_cast<double>((r * 17) % 800) / 10.0;
    log.data.columns[2][r] = static_cast<double>((r * 31) % 1000) / 10.0;
    log.data.columns[3][r] = 11.5 + static_cast<double>((r * 13) % 400) / 100.0;
    log.data.columns[4][r] = 60.0 + static_cast<double>(r % 300) / 10.0;
    log.data.columns[5][r] = static_cast<double>(1 + (r / 30000) % 6);
    log.data.columns[6][r] = static_cast<double>((r / 500) % 2);
  }
  log.map = gearloom::ChannelMap{0, 1, 2, 3, 4, 5, 6};
  return log;
}

// Samples scattered over the table, a few outside its axes.
std::vector<FuelSample> scattered_samples(std::size_t count) {
  std::vector<FuelSample> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    samples[i].rpm = 900.0 + static_cast<double>((i * 7919) % 15000);
    samples[i].load = 8.0 + static_cast<double>((i * 104729) % 1750) / 10.0;
    samples[i].afr = 11.5 + static_cast<double>((i * 13) % 400) / 100.0;
  }
  return samples;
}

std::vector<double> even_axis(double first, double step, std::size_t count) {
  std::vector<double> axis(count);
  for (std::size_t i = 0; i < count; ++i) axis[i] = first + step * static_cast<double>(i);
  return axis;
}

void count_logs(benchmark::State& state, std::int64_t per_iteration) {
  state.SetItemsProcessed(state.iterations() * per_iteration);
  state.counters["s_per_log"] = benchmark::Counter(
      static_cast<double>(per_iteration) / kRowsPerLog,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_FilterLogSamples(benchmark::State& state) {
  const gearloom::ImportedLog log = ride_log(static_cast<std::size_t>(state.range(0)));
  const gearloom::FilterConfig filter;
  for (auto _ : state) {
    auto filtered = gearloom::filter_log_samples(log, gearloom::LoadAxis::iap, filter);
    benchmark::DoNotOptimize(filtered);
  }
  count_logs(state, state.range(0));
}
BENCHMARK(BM_FilterLogSamples)
    ->Arg(60'000)
    ->Arg(180'000)
    ->Arg(540'000)
    ->Unit(benchmark::kMillisecond);

void BM_FuelCorrection(benchmark::State& state) {
  const std::vector<FuelSample> samples =
      scattered_samples(static_cast<std::size_t>(state.range(0)));
  const std::vector<double> load = even_axis(10.0, 5.0, kLoadBreakpoints);
  const std::vector<double> rpm = even_axis(1000.0, 500.0, kRpmBreakpoints);
  gearloom::Rows target(kLoadBreakpoints, gearloom::Row(kRpmBreakpoints));
  for (std::size_t r = 0; r < kLoadBreakpoints; ++r) {
    for (std::size_t c = 0; c < kRpmBreakpoints; ++c) {
      target[r][c] = 14.2 - 0.05 * static_cast<double>(r) + 0.01 * static_cast<double>(c);
    }
  }
  const gearloom::FuelConfig config;
  for (auto _ : state) {
    auto result = gearloom::compute_fuel_corrections(samples, load, rpm, target, config);
    benchmark::DoNotOptimize(result);
  }
  count_logs(state, state.range(0));
}
BENCHMARK(BM_FuelCorrection)
    ->Arg(60'000)
    ->Arg(180'000)
    ->Arg(540'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
