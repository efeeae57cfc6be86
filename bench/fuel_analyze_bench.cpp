// "fuel.analyze" through the real operation path over one, two and three
// imported one-hour rides (180,000 rows each) on the 35 x 30 IAP fuel map.
// The time per log shows the cost growing linearly with the samples.
#include <benchmark/benchmark.h>

#include "bench/log_fixtures.h"
#include "bench/per_log.h"
#include "engine/core/fmt.h"
#include "engine/ops/api.h"

namespace gearloom::bench {
namespace {

EngineState ride_state(int logs) {
  static const std::string csv = ride_csv();
  EngineState state = make_engine_state();
  run_engine_op(state, "table.paste",
                Json{{"table_id", "fuel_iap"},
                     {"instance", "lower"},
                     {"text", labeled_table_text(state.profile, "fuel_iap", "2600")}});
  for (int i = 0; i < logs; ++i) {
    run_engine_op(state, "log.import", Json{{"name", "ride.csv"}, {"text", csv}});
  }
  return state;
}

void BM_FuelAnalyze(benchmark::State& bench) {
  const int logs = static_cast<int>(bench.range(0));
  EngineState state = ride_state(logs);
  const Json args{{"slot", "unknown/fuel_iap/lower"}, {"target_afr", 13.2}};
  for (auto _ : bench) {
    EngineReply reply = run_engine_op(state, "fuel.analyze", args);
    if (reply.kind != EngineReply::Kind::value) bench.SkipWithError(reply.error.c_str());
    state.approvals.clear();
    benchmark::DoNotOptimize(reply);
  }
  set_per_log_counters(bench, logs);
}

BENCHMARK(BM_FuelAnalyze)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gearloom::bench
