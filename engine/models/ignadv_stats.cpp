// Binning every sample of every log onto the ignition grid, and the grid's
// axes from the profile.
#include "engine/models/ignadv_stats.h"

#include <algorithm>
#include <cmath>
#include <queue>
#include <set>
#include <utility>

#include "engine/core/fmt.h"
#include "engine/core/numtext.h"
#include "engine/models/channel_aliases.h"

namespace gearloom {

namespace {

// Turns logs into per-cell statistics and finds the axes they are binned on. ignition_cell_stats
// runs bin_source over each log, which adds counts straight to the grid and collects means and
// pulls in a parallel list of CellSums; the means and pull counts are written to the grid after
// the last log. Grid and sums are tied by the index row * columns + column. Pulls are matched by
// time in assign_pulls once a log's samples are binned.
constexpr double kMinRpm = 500.0;
// AFR readings count from 8.0 up to, but not including, 20.95; others are left out of the mean,
// though their sample still counts for the cell.
constexpr double kAfrMin = 8.0;
constexpr double kAfrBelow = 20.95;

struct Mean {
  double sum = 0.0;
  std::uint64_t count = 0;
  void add(double v) {
    sum += v;
    ++count;
  }
  // No value, rather than 0 / 0, when nothing was added.
  std::optional<double> value() const {
    if (count == 0) return std::nullopt;
    return sum / static_cast<double>(count);
  }
};

// The running sums of one cell.
struct CellSums {
  Mean coolant, iat, afr, timing;
  // A set, so many samples of one pull count once. The source is part of the key because two logs
  // may use the same pull id.
  std::set<std::pair<std::size_t, std::uint64_t>> pulls;  // (source, pull id)
};

struct LogChannels {
  const std::vector<double>* rpm = nullptr;
  const std::vector<double>* tps = nullptr;
  const std::vector<double>* coolant = nullptr;
  const std::vector<double>* iat = nullptr;
  const std::vector<double>* afr = nullptr;
  const std::vector<double>* timing = nullptr;
};

LogChannels find_channels(const LogData& log) {
  return LogChannels{find_alias_column(log, kEngineSpeedAliases),
                     find_alias_column(log, kThrottleAliases),
                     find_alias_column(log, kCoolantTemperatureAliases),
                     find_alias_column(log, kIntakeAirTemperatureAliases),
                     find_alias_column(log, kAirFuelRatioAliases),
                     find_alias_column(log, kIgnitionTimingAliases)};
}

// A missing or shorter column reads as NaN, which the finite and range checks of the callers drop.
double value_at(const std::vector<double>* column, std::size_t i) {
  if (column == nullptr || i >= column->size()) return std::nan("");
  return (*column)[i];
}

void add_finite(Mean& mean, double v) {
  if (std::isfinite(v)) mean.add(v);
}

// A binned sample of a log with pulls: its time and its cell.
struct TimedSample {
  double time = 0.0;
  std::size_t cell = 0;
};

// Puts each sample into the first pull, in finder order, whose window holds
// its time: samples in time order pass the windows in start order; the open
// windows are kept by finder order, and closed ones leave by end time.
void assign_pulls(std::vector<TimedSample> samples, const std::vector<IgnitionPull>& pulls,
                  std::size_t source, std::vector<CellSums>& sums) {
  // The sweep below moves forward in time and cannot reopen a window, so the samples must be
  // sorted. Their times must be finite, as NaN would break the ordering; bin_source sees to that.
  std::stable_sort(samples.begin(), samples.end(),
                   [](const TimedSample& a, const TimedSample& b) { return a.time < b.time; });
  std::vector<std::size_t> by_start;
  for (std::size_t p = 0; p < pulls.size(); ++p) {
    if (pulls[p].t_start <= pulls[p].t_end) by_start.push_back(p);  // NaN windows hold nothing
  }
  std::stable_sort(by_start.begin(), by_start.end(), [&](std::size_t a, std::size_t b) {
    return pulls[a].t_start < pulls[b].t_start;
  });
  using Ending = std::pair<double, std::size_t>;  // (t_end, finder position)
  // std::greater puts the earliest end on top, so closing can stop at the first window that is
  // still running.
  std::priority_queue<Ending, std::vector<Ending>, std::greater<>> endings;
  std::set<std::size_t> open;
  std::size_t next = 0;
  for (const TimedSample& s : samples) {
    // Opening comes before closing: a window from 2 to 3 that lies between samples at 1 and 4 is
    // opened and closed again in the same step. The other way round it would still be open for the
    // sample at 4.
    while (next < by_start.size() && pulls[by_start[next]].t_start <= s.time) {
      open.insert(by_start[next]);
      endings.emplace(pulls[by_start[next]].t_end, by_start[next]);
      ++next;
    }
    // Strictly less, so a sample exactly at t_end still belongs to the pull.
    while (!endings.empty() && endings.top().first < s.time) {
      open.erase(endings.top().second);
      endings.pop();
    }
    // The set's first element is the lowest finder position. With pull 0 from 0 to 10 and pull 1
    // from 5 to 15, a sample at 7 goes to pull 0 and one at 12 to pull 1.
    if (!open.empty()) sums[s.cell].pulls.emplace(source, pulls[*open.begin()].id);
  }
}

void bin_source(const IgnitionLogSource& source, std::size_t k, const BreakpointLocator& rpm_axis,
                const BreakpointLocator& tps_axis, IgnitionStatsGrid& grid,
                std::vector<CellSums>& sums) {
  if (source.log == nullptr) return;
  const LogData& log = *source.log;
  const LogChannels ch = find_channels(log);
  if (ch.rpm == nullptr || ch.tps == nullptr) return;
  const std::size_t cols = tps_axis.size();
  const std::vector<KnockMark>* knock = source.knock ? &source.knock->knock : nullptr;
  std::vector<TimedSample> timed;
  for (std::size_t i = 0; i < log.time.size(); ++i) {
    const double rpm = value_at(ch.rpm, i);
    const double tps = value_at(ch.tps, i);
    if (!std::isfinite(rpm) || rpm < kMinRpm || !std::isfinite(tps)) continue;
    const std::optional<std::size_t> row = rpm_axis.nearest(rpm);
    const std::optional<std::size_t> col = tps_axis.nearest(tps);
    if (!row || !col) continue;
    IgnitionCellStats& cell = grid[*row][*col];
    CellSums& sum = sums[*row * cols + *col];
    ++cell.samples;
    add_finite(sum.coolant, value_at(ch.coolant, i));
    add_finite(sum.iat, value_at(ch.iat, i));
    add_finite(sum.timing, value_at(ch.timing, i));
    const double afr = value_at(ch.afr, i);
    if (afr >= kAfrMin && afr < kAfrBelow) sum.afr.add(afr);
    // Marks belong to samples by row position, and rows past the end of the marks count as
    // unmarked. Any mark other than none makes a knock row, and knock also makes an event, so
    // events never exceed knock rows.
    if (knock != nullptr && i < knock->size() && (*knock)[i] != KnockMark::none) {
      ++cell.knock_rows;
      if ((*knock)[i] == KnockMark::knock) ++cell.knock_events;
      // Logs are binned in order, so the last one with a marked row in this cell names its source.
      cell.knock_source = source.knock->source;
    }
    // A sample without a finite time still counts in the statistics above but cannot be placed in
    // a pull.
    if (!source.pulls.empty() && std::isfinite(log.time[i])) {
      timed.push_back(TimedSample{log.time[i], *row * cols + *col});
    }
  }
  if (!timed.empty()) assign_pulls(std::move(timed), source.pulls, k, sums);
}

// The TPS breakpoints of the ignition table and whether they came from the
// display labels.
std::pair<std::vector<double>, bool> tps_breakpoints(const AxisDef& axis) {
  if (axis.breakpoints) return {*axis.breakpoints, false};
  std::vector<double> read;
  if (axis.display) {
    for (const std::string& label : *axis.display) {
      // A label that is not a number is skipped, which makes the list shorter; the size check in
      // ignition_axes_from_profile then catches the mismatch.
      if (const std::optional<double> v = parse_plain_number(label)) read.push_back(*v);
    }
  }
  return {std::move(read), true};
}

}  // namespace

IgnitionStatsGrid ignition_cell_stats(const std::vector<IgnitionLogSource>& sources,
                                      const std::vector<double>& rpm_axis,
                                      const std::vector<double>& tps_axis,
                                      std::uint64_t min_samples) {
  IgnitionStatsGrid grid(rpm_axis.size(), std::vector<IgnitionCellStats>(tps_axis.size()));
  std::vector<CellSums> sums(rpm_axis.size() * tps_axis.size());
  const BreakpointLocator rpm_locator(rpm_axis);
  const BreakpointLocator tps_locator(tps_axis);
  for (std::size_t k = 0; k < sources.size(); ++k) {
    bin_source(sources[k], k, rpm_locator, tps_locator, grid, sums);
  }
  // Half of min_samples, but at least one reading: 20 asks for 10 AFR readings, 5 gives 2.5 and so
  // asks for 3, and 0 asks for 1. With fewer, the cell's AFR is not set.
  const double afr_needed = std::max(static_cast<double>(min_samples) * 0.5, 1.0);
  for (std::size_t r = 0; r < grid.size(); ++r) {
    for (std::size_t c = 0; c < grid[r].size(); ++c) {
      IgnitionCellStats& cell = grid[r][c];
      const CellSums& sum = sums[r * tps_axis.size() + c];
      cell.coolant = sum.coolant.value();
      cell.iat = sum.iat.value();
      cell.logged_ign = sum.timing.value();
      if (static_cast<double>(sum.afr.count) >= afr_needed) cell.afr = sum.afr.value();
      cell.pulls = sum.pulls.size();
    }
  }
  return grid;
}

// Takes the first source that has a knock result, whether or not any of its rows landed in a cell.
std::optional<std::string> run_knock_source(const std::vector<IgnitionLogSource>& sources) {
  for (const IgnitionLogSource& source : sources) {
    if (source.knock) return source.knock->source;
  }
  return std::nullopt;
}

Result<IgnitionAxes> ignition_axes_from_profile(const EcuProfile& profile, std::uint64_t rows,
                                                std::uint64_t cols) {
  const TableDef* def = find_table_def(profile.tables, "ignition");
  if (def == nullptr) return make_error("No ignition table in the profile");
  if (!def->row_axis.breakpoints) return make_error("Ignition RPM axis unknown");
  auto [tps, from_labels] = tps_breakpoints(def->col_axis);
  const std::vector<double>& rpm = *def->row_axis.breakpoints;
  // Cells are matched to breakpoints by position alone, so both lengths must equal the pasted
  // table's before the axes can be used.
  if (rpm.size() != rows || tps.size() != cols) {
    return make_error(
        fill("Ignition axes are {} x {}, table is {} x {}; paste the table with its labels",
             {fmt_uint(rpm.size()), fmt_uint(tps.size()), fmt_uint(rows), fmt_uint(cols)}));
  }
  std::string note;
  // Label-derived columns are tested first, so they are noted as provisional even if the axis is
  // marked verified.
  if (from_labels) {
    note = fill("profile {} (TPS columns PROVISIONAL from the WRT header display, rounded)",
                {profile.profile_version});
  } else if (def->col_axis.verified) {
    note = fill("profile {}", {profile.profile_version});
  } else {
    note = fill("profile {} (TPS columns unverified: decimals from the Ignition Maps 2 header)",
                {profile.profile_version});
  }
  return IgnitionAxes{rpm, std::move(tps), std::move(note)};
}

}  // namespace gearloom
