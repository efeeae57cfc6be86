// "halvex.session" and "halvex.request" through the real operation path on
// an engine holding 12 imported one-hour rides (180,000 rows each), 400
// proposed changes, 200 flagged cells and 24 tables whose axes carry 64
// long breakpoints each, so that every explanation request is too large and
// "halvex.request" rebuilds the session with budgets 400, 300, ... 11, 8.
//
// Beside them, in the same run, the reference: one pass of the sample filter
// over the same 12 logs, which the session's inputs cannot avoid. Both
// operations compute the inputs once per call, so each should cost about
// that pass.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/log_fixtures.h"
#include "engine/analysis/log_filter.h"
#include "engine/core/fmt.h"
#include "engine/ops/api.h"

namespace gearloom::bench {
namespace {

constexpr std::size_t kLogs = 12;
constexpr std::size_t kTables = 24;
constexpr std::size_t kBreakpoints = 64;
constexpr std::size_t kChanges = 400;
constexpr std::size_t kFlags = 200;

// Strictly increasing breakpoints with every digit of a double.
std::vector<double> long_breakpoints(double start) {
  std::vector<double> points;
  for (std::size_t i = 0; i < kBreakpoints; ++i) {
    points.push_back(start + static_cast<double>(i) + 0.123456789012345);
  }
  return points;
}

TableSlot spark_table(std::size_t number) {
  TableSlot slot;
  slot.table_id = "ignition";
  slot.instance = "bench" + fmt_uint(number);
  slot.pasted.values.assign(kBreakpoints, Row(kBreakpoints, 30.0));
  slot.pasted.rows = kBreakpoints;
  slot.pasted.cols = kBreakpoints;
  slot.axes = SlotAxes{long_breakpoints(10.0), long_breakpoints(1000.0), "bench"};
  return slot;
}

EngineState halvex_state() {
  EngineState state = make_engine_state();
  run_engine_op(state, "log.import", Json{{"name", "ride.csv"}, {"text", ride_csv()}});
  while (state.logs.size() < kLogs) state.logs.push_back(state.logs.front());

  std::vector<std::string> keys;
  for (std::size_t t = 0; t < kTables; ++t) {
    keys.push_back("unknown/ignition/bench" + fmt_uint(t));
    state.tables[keys.back()] = spark_table(t);
  }
  ApprovalSet set;
  set.id = "ign-1";
  set.slot = keys.front();
  set.kind = TableKind::ignition;
  set.source = ChangeSource::ignition;
  for (std::size_t i = 0; i < kChanges; ++i) {
    CellChange change;
    change.row = i / kBreakpoints;
    change.col = i % kBreakpoints;
    change.old = 30.0;
    change.proposed = 29.0 - static_cast<double>(i) / 1000.0;
    change.source = ChangeSource::ignition;
    set.changes.push_back(std::move(change));
  }
  state.approvals[set.id] = std::move(set);
  for (std::size_t t = 0; t < kTables; ++t) {
    std::vector<IgnitionFinding>& findings = state.ignition_flags[keys[t]];
    for (std::size_t i = 0; i < kFlags / kTables + 1; ++i) {
      IgnitionFinding finding;
      finding.row = i;
      finding.col = t;
      finding.value = 30.123456789012345;
      finding.neighbor_min = 28.123456789012345;
      finding.neighbor_max = 29.123456789012345;
      finding.suggestion = 29.623456789012345;
      findings.push_back(finding);
    }
  }
  return state;
}

EngineState& shared_state() {
  static EngineState state = halvex_state();
  return state;
}

const Json kArgs{
    {"created_at", "2026-01-02T03:04:05Z"}, {"session_id", "bench-1"}, {"tz", "Europe/Berlin"}};

void BM_FilterReference(benchmark::State& bench) {
  const EngineState& state = shared_state();
  for (auto _ : bench) {
    std::uint64_t kept = 0;
    for (const ImportedLog& log : state.logs) {
      Result<FilteredLog> filtered = filter_log_samples(log, LoadAxis::iap, state.filters);
      if (filtered) kept += filtered.value().counts.kept;
    }
    benchmark::DoNotOptimize(kept);
  }
}

void BM_HalvexSession(benchmark::State& bench) {
  EngineState& state = shared_state();
  for (auto _ : bench) {
    EngineReply reply = run_engine_op(state, "halvex.session", kArgs);
    if (reply.kind != EngineReply::Kind::value) bench.SkipWithError(reply.error.c_str());
    benchmark::DoNotOptimize(reply);
  }
}

// Every pass is too large: the answer is the local "too_large" refusal at 8.
void BM_HalvexRequestRetries(benchmark::State& bench) {
  EngineState& state = shared_state();
  for (auto _ : bench) {
    EngineReply reply = run_engine_op(state, "halvex.request", kArgs);
    if (!reply.error.starts_with("HALVEX_LOCAL: {\"bytes\":")) {
      bench.SkipWithError("the request fitted or was refused otherwise");
    }
    benchmark::DoNotOptimize(reply);
  }
}

BENCHMARK(BM_FilterReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HalvexSession)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HalvexRequestRetries)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gearloom::bench
