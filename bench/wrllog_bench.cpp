// Benchmark of the Log Box .wrl reader on a generated hour-long file: 180,000
// row records at 50 Hz, each carrying the eight decoded items with changing
// values, padded to whole 512-byte blocks.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "engine/wrllog.h"

namespace {

constexpr int kRows = 180000;
constexpr int kStepMs = 20;

void append_bytes(std::string& out, std::initializer_list<int> values) {
  for (int v : values) out += static_cast<char>(v);
}

// Items for row i: RPM, ETV, IAP, AFR, coolant, inlet air, ignition, speed.
std::string row_items(int i) {
  const int rpm_raw = 4 * (1200 + (i * 37) % 11000);
  std::string items;
  append_bytes(items, {1, 12, 2, (rpm_raw >> 8) & 0xFF, rpm_raw & 0xFF});
  append_bytes(items, {1, 17, 1, 30 + (i * 7) % 171});
  append_bytes(items, {1, 11, 1, 20 + (i * 3) % 90});
  append_bytes(items, {32, 1, 1, 110 + (i * 11) % 70});
  append_bytes(items, {1, 5, 1, 100 + (i / 900) % 30});
  append_bytes(items, {1, 15, 1, 60 + (i / 3000) % 20});
  append_bytes(items, {1, 14, 1, 128 + (i * 5) % 80});
  append_bytes(items, {1, 13, 1, (i / 50) % 250});
  return items;
}

std::string hour_long_file() {
  std::string file(512, '\0');
  file[0] = 0x28;
  file[1] = 0x02;
  for (int i = 0; i < kRows; ++i) {
    const int ms = i * kStepMs;
    const std::string items = row_items(i);
    append_bytes(file, {0x00, 0x01, 0x02, static_cast<int>(items.size()) + 7, 6, ms / 3600000,
                        ms / 60000 % 60, ms / 1000 % 60, (ms % 1000) >> 8, ms % 1000 & 0xFF});
    file += items;
    file += static_cast<char>(i & 0xFF);  // checksum byte, not read
  }
  file.resize((file.size() + 511) / 512 * 512, '\0');
  return file;
}

void BM_ReadWrlLog(benchmark::State& state) {
  const std::string file = hour_long_file();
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
