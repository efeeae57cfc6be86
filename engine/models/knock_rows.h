// Knock per WRT sample: which knock-log samples are knock, how aligned knock
// samples mark the WRT samples, a WRT log's own knock channels, and which
// source a log uses. Matching is one pass over the WRT samples with
// bisections into the knock times; no step is quadratic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "engine/core/json.h"
#include "engine/logs/log.h"
#include "engine/models/knock.h"

namespace gearloom {

// The knock-log columns that decide knock, each of the knock log's length,
// and their thresholds. A blank (NaN) never counts.
struct KnockSignals {
  const std::vector<std::vector<double>>& level;
  const std::vector<std::vector<double>>& retard;
  const std::vector<std::vector<double>>& count;
  double level_threshold = 0.0;
  double retard_threshold = 0.0;
};

// Per knock sample: a level or retard at or above its threshold, or a
// counter that steps up from the sample before.
std::vector<bool> flag_knock_samples(const KnockSignals& signals, std::size_t samples);

// The knock marks and counts of a WRT log (sample times `wrt_time`) from the
// aligned knock times and their flags. Source, name and alignment are left
// to the caller.
KnockRows attribute_knock_rows(std::span<const double> knock_time, const std::vector<bool>& flags,
                               std::span<const double> wrt_time, double tolerance_s);

// A WRT log's knock rows from its own knock channels, or none without one.
std::optional<KnockRows> logged_knock_rows(const LogData& log);

// The knock source of a log: its external import, else its logged knock
// rows, else none.
std::optional<KnockRows> knock_rows_for_log(const std::map<std::uint64_t, KnockRows>& imports,
                                            std::size_t index, const LogData& log);

}  // namespace gearloom
