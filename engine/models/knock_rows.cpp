// Knock flags, the matching of knock samples to WRT samples, logged knock
// and the choice of source.
#include "engine/models/knock_rows.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/models/channel_aliases.h"

namespace gearloom {

namespace {

// Gives each WRT sample a mark of none, clean or knock, from an imported knock log or from the WRT
// log's own channels. For an import, flag_knock_samples reduces the knock columns to one flag per
// knock sample, and attribute_knock_rows gives each WRT sample the flags in its time window. The
// bisections need knock times in rising order. Window edges are moved back by this slack in
// seconds, so a knock sample that rounding puts just before a WRT time still belongs to that WRT
// sample.
constexpr double kWindowSlack = 1e-9;

bool any_at_or_above(const std::vector<std::vector<double>>& columns, std::size_t i,
                     double threshold) {
  for (const std::vector<double>& column : columns) {
    // The index is not checked, so every column needs more than i values. A value equal to the
    // threshold counts.
    if (column[i] >= threshold) return true;  // false for NaN
  }
  return false;
}

bool any_counter_steps_up(const std::vector<std::vector<double>>& columns, std::size_t i) {
  if (i == 0) return false;
  for (const std::vector<double>& column : columns) {
    const double before = column[i - 1];
    const double now = column[i];
    // Only direct neighbours are compared. Counts of 5, 5, 6, 0, 1 flag the third and fifth
    // samples, while the reset to 0 flags nothing; 3, blank, 4 flags nothing either, since each
    // pair contains the blank.
    if (std::isfinite(before) && std::isfinite(now) && now > before) return true;
  }
  return false;
}

// The number of times below `value` (the first index whose time is at least
// it): a bisection, defined for any order.
std::size_t count_below(std::span<const double> times, double value) {
  std::size_t low = 0;
  std::size_t high = times.size();
  // In rising times, everything before low is below the value and everything from high on is at
  // least the value. For times 0, 1, 2 and value 1 the range shrinks from [0, 3) to [0, 1) to [1,
  // 1), giving 1.
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (times[mid] < value) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

double nearest_distance(std::span<const double> knock_time, double w) {
  // In rising times the nearest one is the last below w or the first at or above it, so two
  // distances are enough. The list must not be empty, which attribute_knock_rows rules out first.
  const std::size_t p = count_below(knock_time, w);
  if (p == 0) return std::abs(knock_time.front() - w);
  if (p == knock_time.size()) return std::abs(knock_time.back() - w);
  return std::min(std::abs(knock_time[p - 1] - w), std::abs(knock_time[p] - w));
}

void count_marks(KnockRows& rows) {
  rows.covered_rows = 0;
  rows.knock_rows = 0;
  for (KnockMark mark : rows.knock) {
    if (mark != KnockMark::none) ++rows.covered_rows;
    if (mark == KnockMark::knock) ++rows.knock_rows;
  }
}

}  // namespace

std::vector<bool> flag_knock_samples(const KnockSignals& signals, std::size_t samples) {
  std::vector<bool> flags(samples, false);
  for (std::size_t i = 0; i < samples; ++i) {
    flags[i] = any_at_or_above(signals.level, i, signals.level_threshold) ||
               any_at_or_above(signals.retard, i, signals.retard_threshold) ||
               any_counter_steps_up(signals.count, i);
  }
  return flags;
}

KnockRows attribute_knock_rows(std::span<const double> knock_time, const std::vector<bool>& flags,
                               std::span<const double> wrt_time, double tolerance_s) {
  KnockRows rows;
  rows.knock.assign(wrt_time.size(), KnockMark::none);
  if (knock_time.empty()) return rows;
  // Knock samples flagged before each index, so a window asks two bisections
  // and one subtraction instead of a scan.
  std::vector<std::size_t> flagged_before(knock_time.size() + 1, 0);
  for (std::size_t i = 0; i < knock_time.size(); ++i) {
    // Flags 0, 1, 1, 0 give the running counts 0, 0, 1, 2, 2, so the window from index 1 up to but
    // not including 3 holds 2 - 0 = 2 flagged samples.
    flagged_before[i + 1] = flagged_before[i] + (flags[i] ? 1 : 0);
  }
  const std::size_t m = wrt_time.size();
  for (std::size_t r = 0; r < m; ++r) {
    const double w = wrt_time[r];
    const double d = nearest_distance(knock_time, w);
    // Being covered depends on the nearest knock sample on either side, while the window below
    // only looks forward. A covered row whose window is empty is therefore marked clean.
    if (!(d <= tolerance_s)) continue;  // also for NaN
    const double start = w - kWindowSlack;
    // A window runs up to the next WRT sample's start, so with rising WRT times neighbouring
    // windows share an edge and no knock sample counts twice. The last row has no successor and
    // uses the tolerance as its length.
    const double end = r + 1 < m ? wrt_time[r + 1] - kWindowSlack : w + tolerance_s - kWindowSlack;
    const std::size_t from = count_below(knock_time, start);
    // If the next WRT time is not later than this one, the end could land before the start; the
    // max turns that into an empty window.
    const std::size_t to = std::max(from, count_below(knock_time, end));
    rows.knock[r] = flagged_before[to] > flagged_before[from] ? KnockMark::knock : KnockMark::clean;
  }
  count_marks(rows);
  return rows;
}

std::optional<KnockRows> logged_knock_rows(const LogData& log) {
  std::vector<std::size_t> channels;
  // Each search resumes one past the previous hit, which collects the channels in log order.
  for (std::optional<std::size_t> next = find_knock_channel(log.channels, 0); next;
       next = find_knock_channel(log.channels, *next + 1)) {
    channels.push_back(*next);
  }
  if (channels.empty()) return std::nullopt;
  KnockRows rows;
  rows.source = "logged_knock";
  for (std::size_t c = 0; c < channels.size(); ++c) {
    if (c > 0) rows.name += ", ";
    rows.name += log.channels[channels[c]];
  }
  const std::size_t m = log.time.size();
  rows.knock.assign(m, KnockMark::none);
  for (std::size_t r = 0; r < m; ++r) {
    bool any = false;
    double largest = 0.0;
    for (std::size_t c : channels) {
      const double value = log.columns[c][r];
      if (!std::isfinite(value)) continue;
      largest = any ? std::max(largest, value) : value;
      any = true;
    }
    // The any flag separates a row of blanks from a row of zeros: two blanks stay none, a blank
    // and 0 are clean, a blank and 2 are knock.
    if (any) rows.knock[r] = largest > 0.0 ? KnockMark::knock : KnockMark::clean;
  }
  count_marks(rows);
  return rows;
}

std::optional<KnockRows> knock_rows_for_log(const std::map<std::uint64_t, KnockRows>& imports,
                                            std::size_t index, const LogData& log) {
  const auto it = imports.find(index);
  // An import wins even when it marks no row as knock; the logged channels are then not looked at.
  if (it != imports.end()) return it->second;
  return logged_knock_rows(log);
}

}  // namespace gearloom
