// What the engine benchmarks share: a labelled table of the profile's
// breakpoints, and the counters that give the time per imported log.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "engine/core/fmt.h"
#include "engine/tables/profile.h"

namespace gearloom::bench {

// The table `id` with the profile's breakpoints as labels, every cell `value`.
inline std::string labeled_table_text(const EcuProfile& profile, const char* id,
                                      const char* value) {
  const TableDef* def = find_table_def(profile.tables, id);
  std::string text = "RPM";
  for (double c : *def->col_axis.breakpoints) text += "\t" + fmt_num(c);
  text += "\r\n";
  for (double r : *def->row_axis.breakpoints) {
    text += fmt_num(r);
    for (std::size_t c = 0; c < def->col_axis.breakpoints->size(); ++c) {
      text += "\t";
      text += value;
    }
    text += "\r\n";
  }
  return text;
}

// The "logs" counter and "per_log": the time column divided by the logs.
inline void set_per_log_counters(benchmark::State& bench, int logs) {
  bench.counters["logs"] = logs;
  bench.counters["per_log"] = benchmark::Counter(
      logs, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace gearloom::bench
