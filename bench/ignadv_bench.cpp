// "ignition.advance" through the real operation path over one, two and three
// imported one-hour geared rides (180,000 rows each, with timing, speed and
// knock channels) on the 35 x 30 ignition map, beside "fuel.analyze" over the
// same logs on the 35 x 30 TPS fuel map. The time per log shows the cost
// growing linearly with the samples; the ratio of the two is the aim (at
// most 3x).
//
// Then "ignition.advance" on a labelled ignition table of 2 rows by 10,000,
// 20,000 and 40,000 throttle columns, over a sweep log of two rows per cell,
// beside "fuel.analyze" on a labelled TPS fuel table of the same shape over
// the same log. The time per cell staying flat as the axis grows shows each
// sample placed without a scan of the axis.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <string>

#include "bench/log_fixtures.h"
#include "bench/per_log.h"
#include "engine/core/fmt.h"
#include "engine/ops/api.h"

namespace gearloom::bench {
namespace {

constexpr const char* kIgnitionSlot = "unknown/ignition/-";

// The geared ride with intake pressure and air temperature, logged timing and a knock
// channel that knocks once every 997 rows.
std::string timed_ride_csv(std::size_t seed) {
  const std::string ride = geared_ride_csv(kRideRows - seed, seed);
  std::string out;
  out.reserve(ride.size() + ride.size() / 2);
  std::size_t row = 0;
  std::size_t start = 0;
  for (std::size_t end = ride.find('\n'); end != std::string::npos;
       start = end + 1, end = ride.find('\n', start)) {
    out.append(ride, start, end - start);
    if (start == 0) {
      out += ",IAP,IAT,Ignition Advance,Knock\n";
      continue;
    }
    out += ",80,30,";
    append_fixed(out, 28.0 + static_cast<double>(row % 7) * 0.5, 1);
    out += row % 997 == 0 ? ",1\n" : ",0\n";
    ++row;
  }
  return out;
}

// A bare table of rows x cols cells of 30.0.
std::string bare_table_text(std::size_t rows, std::size_t cols) {
  std::string text;
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < cols; ++c) text += c > 0 ? "\t30.0" : "30.0";
    text += "\r\n";
  }
  return text;
}

EngineState& ride_state(int logs) {
  static std::map<int, EngineState> cache;
  auto [it, fresh] = cache.try_emplace(logs);
  EngineState& state = it->second;
  if (!fresh) return state;
  state = make_engine_state();
  run_engine_op(state, "table.paste",
                Json{{"table_id", "ignition"}, {"text", bare_table_text(35, 30)}});
  run_engine_op(state, "table.paste",
                Json{{"table_id", "fuel_tps"},
                     {"instance", "lower"},
                     {"text", labeled_table_text(state.profile, "fuel_tps", "2600")}});
  for (int i = 0; i < logs; ++i) {
    run_engine_op(state, "log.import",
                  Json{{"name", "ride-" + std::to_string(i) + ".csv"},
                       {"text", timed_ride_csv(static_cast<std::size_t>(i))}});
  }
  if (state.logs.size() != static_cast<std::size_t>(logs) || state.tables.size() != 2) {
    std::abort();
  }
  return state;
}

void run_op(benchmark::State& bench, const char* name, const Json& args) {
  const int logs = static_cast<int>(bench.range(0));
  EngineState& state = ride_state(logs);
  for (auto _ : bench) {
    EngineReply reply = run_engine_op(state, name, args);
    if (reply.kind != EngineReply::Kind::value) bench.SkipWithError(reply.error.c_str());
    state.approvals.clear();
    benchmark::DoNotOptimize(reply);
  }
  set_per_log_counters(bench, logs);
}

void BM_IgnitionAdvance(benchmark::State& bench) {
  run_op(bench, "ignition.advance", Json{{"slot", kIgnitionSlot}});
}

void BM_IgnitionFuelReference(benchmark::State& bench) {
  run_op(bench, "fuel.analyze", Json{{"slot", "unknown/fuel_tps/lower"}, {"target_afr", 13.2}});
}

BENCHMARK(BM_IgnitionAdvance)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IgnitionFuelReference)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// A labelled table of the rows 5000 and 9000 rpm by `cols` throttle columns
// from 0 to 100 %, every cell `value`.
std::string wide_table_text(std::size_t cols, const char* value) {
  std::string text = "RPM";
  for (std::size_t c = 0; c < cols; ++c) {
    text += '\t';
    text += fmt_num(100.0 * static_cast<double>(c) / static_cast<double>(cols));
  }
  text += "\r\n";
  for (const char* rpm : {"5000", "9000"}) {
    text += rpm;
    for (std::size_t c = 0; c < cols; ++c) {
      text += '\t';
      text += value;
    }
    text += "\r\n";
  }
  return text;
}

// Two sweeps of the throttle columns at 20 Hz, the first at 5000 rpm and the
// second at 9000, with temperatures and AFR inside every gate, logged timing
// and a knock every 997 rows.
std::string sweep_csv(std::size_t cols) {
  std::string out = "Time,RPM,TPS,Ignition Advance,Coolant Temperature,IAT,AFR,Knock\n";
  out.reserve(cols * 2 * 64);
  for (std::size_t row = 0; row < 2 * cols; ++row) {
    append_fixed(out, static_cast<double>(row) * 0.05, 2);
    out += row < cols ? ",5000," : ",9000,";
    out += fmt_num(100.0 * static_cast<double>(row % cols) / static_cast<double>(cols));
    out += ",30.0,90,30,";
    append_fixed(out, 12.5 + static_cast<double>(row % 7) * 0.2, 1);
    out += row % 997 == 0 ? ",1\n" : ",0\n";
  }
  return out;
}

constexpr const char* kWideFuelSlot = "unknown/fuel_tps/upper";

// The wide ignition and fuel tables of `cols` columns and their sweep log.
EngineState& wide_state(std::size_t cols) {
  static std::map<std::size_t, EngineState> cache;
  auto [it, fresh] = cache.try_emplace(cols);
  EngineState& state = it->second;
  if (!fresh) return state;
  state = make_engine_state();
  run_engine_op(state, "table.paste",
                Json{{"table_id", "ignition"}, {"text", wide_table_text(cols, "30.0")}});
  run_engine_op(
      state, "table.paste",
      Json{
          {"table_id", "fuel_tps"}, {"instance", "upper"}, {"text", wide_table_text(cols, "900")}});
  run_engine_op(state, "log.import", Json{{"name", "sweep.csv"}, {"text", sweep_csv(cols)}});
  const TableSlot& ignition = state.tables.at(kIgnitionSlot);
  if (state.logs.size() != 1 || !ignition.axes || ignition.axes->col.size() != cols ||
      !state.tables.at(kWideFuelSlot).axes) {
    std::abort();
  }
  return state;
}

// The "cells" counter and "per_cell": the time column divided by the cells.
void run_wide(benchmark::State& bench, const char* name, const Json& args) {
  const std::size_t cols = static_cast<std::size_t>(bench.range(0));
  EngineState& state = wide_state(cols);
  for (auto _ : bench) {
    EngineReply reply = run_engine_op(state, name, args);
    if (reply.kind != EngineReply::Kind::value) bench.SkipWithError(reply.error.c_str());
    state.approvals.clear();
    benchmark::DoNotOptimize(reply);
  }
  const double cells = 2.0 * static_cast<double>(cols);
  bench.counters["cells"] = cells;
  bench.counters["per_cell"] = benchmark::Counter(
      cells, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_IgnitionAdvanceWideTable(benchmark::State& bench) {
  run_wide(bench, "ignition.advance", Json{{"slot", kIgnitionSlot}});
}

void BM_IgnitionWideFuelReference(benchmark::State& bench) {
  run_wide(bench, "fuel.analyze",
           Json{{"slot", kWideFuelSlot}, {"target_afr", 13.2}, {"load", "tps"}});
}

BENCHMARK(BM_IgnitionAdvanceWideTable)
    ->Arg(10'000)
    ->Arg(20'000)
    ->Arg(40'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IgnitionWideFuelReference)
    ->Arg(10'000)
    ->Arg(20'000)
    ->Arg(40'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gearloom::bench
