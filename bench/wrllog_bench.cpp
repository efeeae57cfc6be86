// Benchmark of the Log Box .wrl reader on a generated hour-long file: 180,000
// row records at 50 Hz, each carrying the eight decoded items with changing
// values, padded to whole 512-byte blocks.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/log_fixtures.h"
#include "engine/logs/wrllog.h"

namespace {

void BM_ReadWrlLog(benchmark::State& state) {
  const std::string file = gearloom::bench::ride_wrl();
  std::uint64_t rows = 0;
  for (auto _ : state) {
    gearloom::Result<gearloom::WrlLog> log = gearloom::read_wrl_log("hour.wrl", file);
    if (!log.ok()) {
      state.SkipWithError(log.error().c_str());
      break;
    }
    rows += log.value().records;
    benchmark::DoNotOptimize(log);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(file.size()));
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadWrlLog)->Unit(benchmark::kMillisecond);

}  // namespace
