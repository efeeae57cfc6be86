// The ETV check, the ignition outlier check and smoothing through the real
// operation path on square tables of 250 x 250 and 500 x 500 cells whose
// values alternate (10/90 for ETV and smoothing, 20/40 for ignition), so that
// nearly every cell carries findings and a change: the worst case. Each call
// ends with its reply as text, as the page receives it.
//
// Beside them, in the same run, the references: a plain pass that copies the
// table's cells, and a copy of as many bytes as each operation's reply holds
// (the least any reply of that size costs). "per_cell" is the time divided
// by the cells: flat from 250 to 500 when the cost is linear.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/rows.h"
#include "engine/ops/api.h"

namespace gearloom::bench {
namespace {

struct TableCheck {
  std::string_view op;
  std::string_view variant;  // empty: the state's own
  Json paste;                // table.paste arguments without "text"
  std::string_view slot;
  std::string_view low;
  std::string_view high;
};

const TableCheck kEtv{"etv.check",     "A31", Json{{"table_id", "etv"}, {"instance", "gear1"}},
                      "A31/etv/gear1", "10",  "90"};
const TableCheck kIgnition{"ignition.check",     "",   Json{{"table_id", "ignition"}},
                           "unknown/ignition/-", "20", "40"};
const TableCheck kSmooth{
    "smooth.propose",         "",   Json{{"table_id", "fuel_iap"}, {"instance", "lower"}},
    "unknown/fuel_iap/lower", "10", "90"};

// An n x n paste whose cells alternate between `low` and `high`.
std::string alternating_paste(std::size_t n, std::string_view low, std::string_view high) {
  std::string text;
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t c = 0; c < n; ++c) {
      if (c > 0) text += '\t';
      text += (r + c) % 2 == 0 ? high : low;
    }
    text += "\r\n";
  }
  return text;
}

Rows alternating_rows(std::size_t n, double low, double high) {
  Rows rows(n, Row(n));
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t c = 0; c < n; ++c) rows[r][c] = (r + c) % 2 == 0 ? high : low;
  }
  return rows;
}

// Pastes the check's table into the state; false when it was refused.
bool paste_table(EngineState& state, const TableCheck& check, std::size_t n) {
  if (!check.variant.empty()) {
    run_engine_op(state, "garage.set_variant", Json{{"variant", check.variant}});
  }
  Json args = check.paste;
  args["text"] = alternating_paste(n, check.low, check.high);
  const EngineReply pasted = run_engine_op(state, "table.paste", args);
  return pasted.kind == EngineReply::Kind::value && pasted.value["accepted"] == true;
}

void count_cells(benchmark::State& bench, std::size_t n) {
  bench.counters["cells"] = static_cast<double>(n * n);
  bench.counters["per_cell"] =
      benchmark::Counter(static_cast<double>(n * n), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// The operation, its reply taken as text; the stored set is dropped between
// calls outside the timing.
void run_check(benchmark::State& bench, const TableCheck& check) {
  const auto n = static_cast<std::size_t>(bench.range(0));
  EngineState state = make_engine_state();
  if (!paste_table(state, check, n)) return bench.SkipWithError("the paste was refused");
  const Json args{{"slot", check.slot}};
  std::size_t reply_bytes = 0;
  for (auto _ : bench) {
    EngineReply reply = run_engine_op(state, check.op, args);
    if (reply.kind != EngineReply::Kind::value) return bench.SkipWithError(reply.error.c_str());
    const std::string text = reply.take_value_text();
    reply_bytes = text.size();
    benchmark::DoNotOptimize(text.data());
    bench.PauseTiming();
    state.approvals.clear();
    bench.ResumeTiming();
  }
  count_cells(bench, n);
  bench.counters["reply_MB"] = static_cast<double>(reply_bytes) / 1e6;
}

// As many bytes as the operation's reply, copied into a fresh string.
void copy_reply(benchmark::State& bench, const TableCheck& check) {
  const auto n = static_cast<std::size_t>(bench.range(0));
  EngineState state = make_engine_state();
  if (!paste_table(state, check, n)) return bench.SkipWithError("the paste was refused");
  const std::string reply =
      run_engine_op(state, check.op, Json{{"slot", check.slot}}).take_value_text();
  for (auto _ : bench) {
    std::string copy(reply);
    benchmark::DoNotOptimize(copy.data());
  }
  count_cells(bench, n);
  bench.counters["reply_MB"] = static_cast<double>(reply.size()) / 1e6;
}

void BM_EtvCheck(benchmark::State& bench) { run_check(bench, kEtv); }
void BM_EtvCheck_CopyReplyBytes(benchmark::State& bench) { copy_reply(bench, kEtv); }
void BM_IgnitionCheck(benchmark::State& bench) { run_check(bench, kIgnition); }
void BM_IgnitionCheck_CopyReplyBytes(benchmark::State& bench) { copy_reply(bench, kIgnition); }
void BM_SmoothPropose(benchmark::State& bench) { run_check(bench, kSmooth); }
void BM_SmoothPropose_CopyReplyBytes(benchmark::State& bench) { copy_reply(bench, kSmooth); }

// The plain pass: the table's cells copied row by row.
void BM_CopyTableCells(benchmark::State& bench) {
  const auto n = static_cast<std::size_t>(bench.range(0));
  const Rows table = alternating_rows(n, 10, 90);
  for (auto _ : bench) {
    Rows copy = table;
    benchmark::DoNotOptimize(copy.data());
  }
  count_cells(bench, n);
}

BENCHMARK(BM_CopyTableCells)->Arg(250)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EtvCheck)->Arg(250)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EtvCheck_CopyReplyBytes)->Arg(250)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IgnitionCheck)->Arg(250)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IgnitionCheck_CopyReplyBytes)->Arg(250)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmoothPropose)->Arg(250)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmoothPropose_CopyReplyBytes)->Arg(250)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gearloom::bench
