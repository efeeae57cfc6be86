// Throughput of the JSON writer: a realistic table reply and bare floats.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/core/json.h"

namespace gearloom {
namespace {

// A reply the size of a large calibration table: 35 rows of 30 floats, the
// axes, a layout object and a few notes.
Json table_reply() {
  // The fixed seed gives each run of one build the same table, so timings of the writer can be
  // compared between runs.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> value(-5.0, 60.0);
  Json rows = Json::array();
  for (int r = 0; r < 35; ++r) {
    Json row = Json::array();
    for (int c = 0; c < 30; ++c) {
      // The cast to int cuts toward zero, which leaves about two decimals: 12.3456 becomes 1234,
      // then 12.34, and -1.239 becomes -1.23.
      row.push_back(static_cast<double>(static_cast<int>(value(random) * 100)) / 100);
    }
    rows.push_back(std::move(row));
  }
  Json row_axis = Json::array();
  for (int r = 0; r < 35; ++r) row_axis.push_back(1000.0 + 250.0 * r);
  Json col_axis = Json::array();
  // The long factor gives column values with many digits, such as 6.666666666666667 at c = 2,
  // beside short row values such as 1250 at r = 1.
  for (int c = 0; c < 30; ++c) col_axis.push_back(3.3333333333333335 * c);

  return {
      {"ok", true},
      {"table", {{"id", "fuel_main"}, {"name", "Fuel \"main\" map"}, {"rows", rows}}},
      {"axes",
       {{"row", {{"unit", "rpm"}, {"values", row_axis}}},
        {"col", {{"unit", "%"}, {"values", col_axis}}}}},
      {"layout",
       {{"delimiter", "\t"},
        {"decimals", 2u},
        {"decimal_comma", false},
        {"trailing_newline", true},
        {"leading_blank_lines", 0u}}},
      {"notes", Json::array({"Values outside 0..50 are flagged.", "Caf\xC3\xA9 racer preset"})},
      {"changed", -3},
  };
}

void BM_WriteTableReply(benchmark::State& state) {
  // Built before the loop, so that only the writing is timed.
  const Json reply = table_reply();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = write_json(reply);
    bytes += text.size();
    benchmark::DoNotOptimize(text.data());
  }
  // The sum already covers all iterations, so it is not multiplied by their count.
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteTableReply);

// Doubles of mixed magnitude and digit count, as they occur in replies.
std::vector<double> mixed_doubles() {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  std::uniform_int_distribution<int> exponent(-8, 18);
  std::vector<double> values;
  values.reserve(10000);
  for (int i = 0; i < 10000; ++i) {
    double value = mantissa(random);
    int e = exponent(random);
    // At most one of the two loops runs: e = 3 turns 1.5 into 1500, e = -2 turns it into about
    // 0.015, and e = 0 leaves it alone.
    for (; e > 0; --e) value *= 10;
    for (; e < 0; ++e) value /= 10;
    if (i % 3 == 0) value = static_cast<double>(static_cast<std::int64_t>(value * 100)) / 100;
    values.push_back(value);
  }
  return values;
}

void BM_AppendJsonNumber(benchmark::State& state) {
  const std::vector<double> values = mixed_doubles();
  std::string out;
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Emptying the string keeps one pass's text out of the next; its size is added to the total
    // once per pass.
    out.clear();
    for (double value : values) {
      append_json_number(out, value);
      out.push_back(',');
    }
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  // Items are single numbers, 10000 per iteration, while the bytes below also count the comma
  // after each.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_AppendJsonNumber);

}  // namespace
}  // namespace gearloom
