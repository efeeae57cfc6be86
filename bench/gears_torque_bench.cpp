// "gears.estimate" and "torque.curves" through the real operation path over
// one, two and three imported one-hour rides in six gears (180,000 rows each,
// 360 full-throttle pulls), beside the reference: one pass computing
// ln(rpm / speed) for every row of one ride. Aim: gears.estimate within 4x
// and torque.curves within 8x of the reference per log, the time per log
// the same for one log as for three.
//
// Gear assignment under hostile settings: tens of thousands of rider ratios
// (with repeats, zeros and negatives), a tolerance of 2, no speed or rpm floor
// and rows at speed 0 or rpm 0, at 50,000 to 200,000 rows, beside the same
// reference pass over the same rows. The time per row stays flat as the rows
// grow and moves little as the ratios double.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "bench/log_fixtures.h"
#include "bench/per_log.h"
#include "engine/logs/log.h"
#include "engine/models/gear_estimate.h"
#include "engine/ops/api.h"

namespace gearloom::bench {
namespace {

// Three rides whose noise differs, so that each imports as its own log.
const std::string& geared_ride(int which) {
  static const std::string csv[] = {geared_ride_csv(kRideRows, 0), geared_ride_csv(kRideRows, 1),
                                    geared_ride_csv(kRideRows, 2)};
  return csv[which];
}

EngineState geared_state(int logs) {
  EngineState state = make_engine_state();
  for (int i = 0; i < logs; ++i) {
    EngineReply reply = run_engine_op(
        state, "log.import",
        Json{{"name", "ride" + std::to_string(i) + ".csv"}, {"text", geared_ride(i)}});
    if (reply.kind != EngineReply::Kind::value) throw std::runtime_error(reply.error);
  }
  return state;
}

void run_operation(benchmark::State& bench, std::string_view name) {
  const int logs = static_cast<int>(bench.range(0));
  EngineState state = geared_state(logs);
  for (auto _ : bench) {
    EngineReply reply = run_engine_op(state, name, Json::object());
    if (reply.kind != EngineReply::Kind::value) bench.SkipWithError(reply.error.c_str());
    benchmark::DoNotOptimize(reply);
  }
  set_per_log_counters(bench, logs);
}

void BM_GearsEstimate(benchmark::State& bench) { run_operation(bench, "gears.estimate"); }
void BM_TorqueCurves(benchmark::State& bench) { run_operation(bench, "torque.curves"); }

// The reference: ln(rpm / speed) of every row of one imported ride.
void BM_LogRatioPass(benchmark::State& bench) {
  const EngineState state = geared_state(1);
  const LogData& log = state.logs.front().data;
  const std::vector<double>& rpm = log.columns[1];
  const std::vector<double>& speed = log.columns[3];
  for (auto _ : bench) {
    double sum = 0.0;
    for (std::size_t i = 0; i < rpm.size(); ++i) sum += std::log(rpm[i] / speed[i]);
    benchmark::DoNotOptimize(sum);
  }
  set_per_log_counters(bench, 1);
}

BENCHMARK(BM_LogRatioPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GearsEstimate)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TorqueCurves)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

// Rows of a ride with the ratios a rider gets wrong: every 8th row at speed 0
// (a ratio of infinity), every 32nd at rpm 0, the rest spread over ratios of
// about 15 to 2400.
LogData hostile_log(std::size_t rows) {
  LogData log;
  log.name = "hostile.csv";
  log.channels = {"RPM", "Speed"};
  log.columns.assign(2, {});
  for (std::size_t i = 0; i < rows; ++i) {
    const double rpm = i % 32 == 0 ? 0.0 : 3000.0 + static_cast<double>(i * 7919 % 9000);
    const double speed = i % 8 == 0 ? 0.0 : 5.0 + static_cast<double>(i * 31 % 1950) / 10.0;
    log.time.push_back(static_cast<double>(i) * 0.02);
    log.columns[0].push_back(rpm);
    log.columns[1].push_back(speed);
  }
  return log;
}

// `count` rider ratios from 1 to about 400, every 7th a repeat of the one
// before, one 0 and one negative, with a tolerance of 2 and no floors.
GearConfig hostile_config(std::size_t count) {
  GearConfig config;
  config.min_speed = 0;
  config.min_rpm = 0;
  config.tolerance = 2;
  std::vector<double> ratios;
  ratios.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    if (k % 7 == 6) {
      ratios.push_back(ratios.back());
    } else {
      ratios.push_back(1.0 + static_cast<double>(k * 104729 % count) * 400.0 /
                                 static_cast<double>(count));
    }
  }
  ratios[count / 3] = 0.0;
  ratios[count / 2] = -25.0;
  config.known_ratios = std::move(ratios);
  return config;
}

void set_per_row_counter(benchmark::State& bench, std::size_t rows) {
  bench.counters["per_row"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

// estimate_gear_ratios over range(0) rows with range(1) rider ratios.
void BM_GearAssignHostile(benchmark::State& bench) {
  const std::size_t rows = static_cast<std::size_t>(bench.range(0));
  const LogData log = hostile_log(rows);
  const GearConfig config = hostile_config(static_cast<std::size_t>(bench.range(1)));
  for (auto _ : bench) {
    Result<GearEstimate> estimate = estimate_gear_ratios(log, config);
    if (!estimate) bench.SkipWithError(estimate.error().c_str());
    benchmark::DoNotOptimize(estimate);
  }
  set_per_row_counter(bench, rows);
}

// The reference: ln(rpm / speed) of every row of the same log.
void BM_HostileRowPass(benchmark::State& bench) {
  const std::size_t rows = static_cast<std::size_t>(bench.range(0));
  const LogData log = hostile_log(rows);
  for (auto _ : bench) {
    double sum = 0.0;
    for (std::size_t i = 0; i < rows; ++i) sum += std::log(log.columns[0][i] / log.columns[1][i]);
    benchmark::DoNotOptimize(sum);
  }
  set_per_row_counter(bench, rows);
}

BENCHMARK(BM_HostileRowPass)
    ->Arg(50'000)
    ->Arg(100'000)
    ->Arg(200'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GearAssignHostile)
    ->Args({50'000, 40'000})
    ->Args({100'000, 40'000})
    ->Args({200'000, 40'000})
    ->Args({200'000, 20'000})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gearloom::bench
