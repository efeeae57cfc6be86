// "gears.estimate" and "torque.curves" through the real operation path over
// one, two and three imported one-hour rides in six gears (180,000 rows each,
// 360 full-throttle pulls), beside the reference: one pass computing
// ln(rpm / speed) for every row of one ride. Aim: gears.estimate within 4x
// and torque.curves within 8x of the reference per log, the time per log
// the same for one log as for three.
#include <benchmark/benchmark.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "bench/log_fixtures.h"
#include "bench/per_log.h"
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

}  // namespace
}  // namespace gearloom::bench
