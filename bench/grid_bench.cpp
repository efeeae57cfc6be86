// Benchmarks of the table paste parser on generated pastes: a usual Labeled
// table as copied from WRT and a large bare one.
#include <benchmark/benchmark.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

#include "engine/tables/grid.h"

namespace {

void append_number(std::string& text, double value) {
  std::array<char, 32> buffer{};
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                       std::chars_format::fixed, 2);
  if (ec == std::errc()) text.append(buffer.data(), end);
}

// A CrLf table with an empty corner, a load axis across, an RPM axis down and
// two-decimal values, every line ending in a TAB.
std::string labeled_paste(int rows, int cols) {
  std::string text = "\xEF\xBB\xBF";
  for (int c = 0; c < cols; ++c) {
    text += '\t';
    append_number(text, 10.0 * (c + 1));
  }
  text += "\t\r\n";
  for (int r = 0; r < rows; ++r) {
    append_number(text, 500.0 * (r + 1));
    for (int c = 0; c < cols; ++c) {
      text += '\t';
      append_number(text, 0.37 * r + 1.13 * c - 5.0);
    }
    text += "\t\r\n";
  }
  return text;
}

// An LF table of values only.
std::string bare_paste(int rows, int cols) {
  std::string text;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      append_number(text, 0.013 * r * cols + 0.7 * c);
      text += c + 1 < cols ? '\t' : '\n';
    }
  }
  return text;
}

void run_parse(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    gearloom::PasteParse parse = gearloom::parse_pasted_table(text);
    benchmark::DoNotOptimize(parse);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

void BM_ParseLabeledWrtTable(benchmark::State& state) { run_parse(state, labeled_paste(35, 30)); }
BENCHMARK(BM_ParseLabeledWrtTable);

void BM_ParseLargeBareTable(benchmark::State& state) { run_parse(state, bare_paste(1000, 100)); }
BENCHMARK(BM_ParseLargeBareTable);

}  // namespace
