// Benchmarks of the embedded page bundle: decoding its largest file, and
// serving the page itself with its policy.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "shell/context/assets.h"

namespace {

using gearloom::AssetEntry;

// The path comes from the bundle itself, so each iteration times one lookup_asset call for the
// entry with the greatest decoded_size.
void BM_DecodeLargestAsset(benchmark::State& state) {
  const gearloom::AssetBundle& bundle = gearloom::embedded_assets();
  // std::max_element returns end() for an empty range, and dereferencing that below would be
  // undefined, so the run stops here.
  if (bundle.entries.empty()) {
    state.SkipWithError("the embedded bundle is empty");
    return;
  }
  const AssetEntry& largest = *std::max_element(
      bundle.entries.begin(), bundle.entries.end(),
      [](const AssetEntry& a, const AssetEntry& b) { return a.decoded_size < b.decoded_size; });
  state.SetLabel(std::string(largest.path));
  for (auto _ : state) {
    auto body = gearloom::lookup_asset(bundle, largest.path);
    benchmark::DoNotOptimize(body);
  }
  // The rate counts decoded bytes, so bytes per second describes the output, whatever size the
  // entry is stored at.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(largest.decoded_size));
}
BENCHMARK(BM_DecodeLargestAsset);

// The response is not checked, so an error reply would be timed like a page.
void BM_ServeIndexPage(benchmark::State& state) {
  const gearloom::AssetBundle& bundle = gearloom::embedded_assets();
  for (auto _ : state) {
    auto response = gearloom::serve_asset(
        bundle, "/index.html", "default-src 'self'; script-src 'self'; img-src 'self' data:");
    benchmark::DoNotOptimize(response);
  }
}
BENCHMARK(BM_ServeIndexPage);

}  // namespace
