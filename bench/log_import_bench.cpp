// "log.import" of a one-hour ride through the real operation path, for each
// of the three formats, beside the reference scan of the same text. Counters:
// bytes/s of input, and the stored log's bytes per value.
#include <benchmark/benchmark.h>

#include "bench/log_fixtures.h"
#include "engine/core/base64.h"
#include "engine/ops/api.h"

namespace gearloom::bench {
namespace {

// Bytes held by the stored log's columns and time, per value.
double stored_bytes_per_value(const ImportedLog& log) {
  std::size_t bytes = log.data.time.capacity() * sizeof(double);
  std::size_t values = log.data.time.size();
  for (const auto& column : log.data.columns) {
    bytes += column.capacity() * sizeof(double);
    values += column.size();
  }
  return values == 0 ? 0.0 : static_cast<double>(bytes) / static_cast<double>(values);
}

void import_benchmark(benchmark::State& bench, const Json& args, std::size_t input_bytes) {
  EngineState state = make_engine_state();
  for (auto _ : bench) {
    state.logs.clear();
    EngineReply reply = run_engine_op(state, "log.import", args);
    if (reply.kind != EngineReply::Kind::value) bench.SkipWithError(reply.error.c_str());
    benchmark::DoNotOptimize(reply);
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * input_bytes));
  if (!state.logs.empty()) {
    bench.counters["stored_bytes_per_value"] = stored_bytes_per_value(state.logs.back());
    bench.counters["rows"] = static_cast<double>(state.logs.back().data.time.size());
  }
}

void BM_ImportCsvRide(benchmark::State& bench) {
  static const std::string text = ride_csv();
  import_benchmark(bench, Json{{"name", "ride.csv"}, {"text", text}}, text.size());
}

void BM_ImportXmlRide(benchmark::State& bench) {
  static const std::string text = ride_xml();
  import_benchmark(bench, Json{{"name", "ride.xml"}, {"text", text}}, text.size());
}

void BM_ImportWrlRide(benchmark::State& bench) {
  static const std::string b64 = encode_base64(ride_wrl());
  import_benchmark(bench, Json{{"name", "ride.wrl"}, {"b64", b64}}, b64.size());
}

void BM_ReferenceScanCsvRide(benchmark::State& bench) {
  static const std::string text = ride_csv();
  for (auto _ : bench) benchmark::DoNotOptimize(scan_numbers(text, ','));
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * text.size()));
}

BENCHMARK(BM_ImportCsvRide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportXmlRide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportWrlRide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceScanCsvRide)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gearloom::bench
