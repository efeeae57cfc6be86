// Tests of the ignition cell statistics and the ignition axes from the
// profile.
#include "engine/models/ignadv_stats.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "tests/engine/special_values.h"

namespace gearloom {
namespace {

// Runs small hand-made logs through the per-cell ignition statistics and checks the counts, means,
// knock marks and pulls that come out. Logs are built by log_of and mostly averaged through
// stats_of on the two axes here, so a grid is indexed first by rpm and then by throttle, three
// cells each way. The tests at the end leave logs aside: they check the breakpoint search by
// itself and the reading of both axes, with their notes and refusals, from an ECU profile.
const std::vector<double> kRpmAxis = {4000, 4500, 5000};
const std::vector<double> kTpsAxis = {0, 50, 100};

// A log of the named channels; one row per entry of `rows`, 0.02 s apart.
LogData log_of(std::vector<std::string> channels, std::vector<std::vector<double>> rows) {
  // Each row needs at least one value per channel, in channel order, because rows[i][c] is read
  // without a bounds check.
  LogData log;
  log.name = "ride.csv";
  log.channels = std::move(channels);
  log.columns.assign(log.channels.size(), {});
  for (std::size_t i = 0; i < rows.size(); ++i) {
    log.time.push_back(0.02 * static_cast<double>(i));
    for (std::size_t c = 0; c < log.channels.size(); ++c) log.columns[c].push_back(rows[i][c]);
  }
  return log;
}

IgnitionStatsGrid stats_of(const LogData& log, std::uint64_t min_samples = 20) {
  // The source holds only a pointer to the log, so the log must outlive this call. A temporary
  // passed by a test does, since it lives to the end of the full expression.
  return ignition_cell_stats({IgnitionLogSource{&log, std::nullopt, {}}}, kRpmAxis, kTpsAxis,
                             min_samples);
}

TEST(IgnAdvStats, SamplesLandOnTheNearestBreakpoints) {
  struct Case {
    double rpm, tps;
    std::optional<std::pair<std::size_t, std::size_t>> cell;  // none: not counted
  };
  // Engine speed below 500 rpm is not counted, while 500 itself is and falls to the first row. A
  // tie goes to the lower breakpoint: 4250 is midway between 4000 and 4500 and gives row 0,
  // 4250.001 gives row 1. Values beyond an axis go to its end, as 20000 rpm does to row 2.
  const Case cases[] = {
      {499.9, 0, std::nullopt}, {kNaN, 0, std::nullopt}, {4000, kNaN, std::nullopt},
      {500, 0, {{0, 0}}},       {4250, 25, {{0, 0}}},    {4250.001, 25.001, {{1, 1}}},
      {20000, 100, {{2, 2}}},   {4600, -3, {{1, 0}}},
  };
  for (const Case& c : cases) {
    const IgnitionStatsGrid grid = stats_of(log_of({"Engine Speed", "TPS"}, {{c.rpm, c.tps}}));
    // The total over the whole grid shows that a sample is counted once and in no second cell,
    // which the check of the expected cell alone would miss.
    std::uint64_t total = 0;
    for (const auto& row : grid) {
      for (const IgnitionCellStats& cell : row) total += cell.samples;
    }
    EXPECT_EQ(total, c.cell ? 1u : 0u) << c.rpm << " " << c.tps;
    if (c.cell) {
      EXPECT_EQ(grid[c.cell->first][c.cell->second].samples, 1u) << c.rpm;
    }
  }
}

TEST(IgnAdvStats, ChannelsByAlias) {
  // ETV before the grip TPS; a log without throttle adds nothing.
  const IgnitionStatsGrid both = stats_of(log_of({"engine_speed", "TPS", "ETV"}, {{5000, 0, 100}}));
  // ETV reads 100 and TPS reads 0, so a sample placed by TPS would be in [2][0] instead.
  EXPECT_EQ(both[2][2].samples, 1u);
  const IgnitionStatsGrid none = stats_of(log_of({"RPM", "Coolant"}, {{5000, 90}}));
  for (const auto& row : none) {
    for (const IgnitionCellStats& cell : row) EXPECT_EQ(cell.samples, 0u);
  }
}

TEST(IgnAdvStats, Means) {
  std::vector<std::vector<double>> rows;
  // The ten rows share one cell and differ only in AFR: nine read 8.0 and the last 20.95.
  for (int i = 0; i < 10; ++i) rows.push_back({4000, 0, kNaN, 30, i < 9 ? 8.0 : 20.95, 25});
  // The eleventh row has no timing value, yet it still counts as a sample and adds to the IAT and
  // AFR means. Each mean therefore has its own divisor: IAT is (10 * 30 + 40) / 11, AFR is 84 / 10
  // = 8.4.
  rows.push_back({4000, 0, kNaN, 40, 12.0, kNaN});
  const LogData log = log_of({"RPM", "TPS", "ECT", "IAT", "AFR", "Ignition Timing"}, rows);
  const IgnitionCellStats cell = stats_of(log)[0][0];
  EXPECT_EQ(cell.samples, 11u);
  EXPECT_FALSE(cell.coolant.has_value());  // only blank coolant samples
  EXPECT_NEAR(*cell.iat, 340.0 / 11, 1e-12);
  EXPECT_EQ(cell.logged_ign, 25.0);
  EXPECT_NEAR(*cell.afr, (9 * 8.0 + 12.0) / 10, 1e-12);  // 20.95 left out: 10 valid

  struct Case {
    std::uint64_t min_samples;
    int valid;
    bool mean;
  };
  // The AFR mean needs valid samples numbering at least half of min_samples, rounded up: 20 asks
  // for 10 and 21 asks for 11. With min_samples 0 or 1 a single sample is enough.
  const Case cases[] = {{20, 9, false}, {20, 10, true},  {0, 1, true},
                        {1, 1, true},   {21, 10, false}, {21, 11, true}};
  for (const Case& c : cases) {
    std::vector<std::vector<double>> afr_rows;
    for (int i = 0; i < c.valid; ++i) afr_rows.push_back({4000, 0, 13.0});
    const IgnitionCellStats afr =
        stats_of(log_of({"RPM", "TPS", "AFR"}, afr_rows), c.min_samples)[0][0];
    EXPECT_EQ(afr.afr.has_value(), c.mean) << c.min_samples << " " << c.valid;
  }
}

TEST(IgnAdvStats, KnockRows) {
  const LogData log = log_of({"RPM", "TPS"}, {{4000, 0}, {4000, 0}, {4000, 0}, {4000, 0}});
  KnockRows knock;
  knock.source = "external_knock";
  // Row 0 is clean and row 1 knocks, so both count as knock rows and one as an event. Row 2
  // carries no mark and row 3 lies past the end of the marks; they add to samples only.
  knock.knock = {KnockMark::clean, KnockMark::knock, KnockMark::none};  // shorter than the log
  const IgnitionStatsGrid grid =
      ignition_cell_stats({IgnitionLogSource{&log, knock, {}}}, kRpmAxis, kTpsAxis, 20);
  EXPECT_EQ(grid[0][0].samples, 4u);
  EXPECT_EQ(grid[0][0].knock_rows, 2u);
  EXPECT_EQ(grid[0][0].knock_events, 1u);
  EXPECT_EQ(grid[0][0].knock_source, "external_knock");
  // The first log has no knock rows, so the source name has to come from the second.
  EXPECT_EQ(run_knock_source(
                {IgnitionLogSource{&log, std::nullopt, {}}, IgnitionLogSource{&log, knock, {}}}),
            "external_knock");
  EXPECT_FALSE(run_knock_source({IgnitionLogSource{&log, std::nullopt, {}}}).has_value());
}

TEST(IgnAdvStats, DistinctPulls) {
  // 50 rows 0.02 s apart at 4000 rpm (cell 0,0), then 50 at 5000 rpm (2,0).
  std::vector<std::vector<double>> rows;
  // Rows 0 to 49 cover 0 to 0.98 s and rows 50 to 99 cover 1.00 to 1.98 s, so a window reaches the
  // second cell only if it extends to 1 s.
  for (int i = 0; i < 100; ++i) rows.push_back({i < 50 ? 4000.0 : 5000.0, 0});
  const LogData log = log_of({"RPM", "TPS"}, rows);
  struct Case {
    const char* name;
    std::vector<IgnitionPull> pulls;
    std::uint64_t first, second;
  };
  // The counts are of different pulls with a sample in the cell, not of samples. In the third case
  // the first cell sees pulls 7 and 3, while the second sees only pull 7, whose window runs on to
  // 1.5 s. No time compares as inside a window with a NaN bound.
  const Case cases[] = {
      {"one pull over 40 samples", {{1, 0.0, 0.8}}, 1, 0},
      {"a window over both cells", {{1, 0.9, 1.1}}, 1, 1},
      // t = 0.3 lies in both windows and goes to pull 7, listed first; t = 0.1
      // only in pull 3.
      {"first pull in finder order", {{7, 0.25, 1.5}, {3, 0.0, 0.4}}, 2, 1},
      {"a window that is not a number", {{1, kNaN, 0.5}}, 0, 0},
  };
  for (const Case& c : cases) {
    const IgnitionStatsGrid grid = ignition_cell_stats(
        {IgnitionLogSource{&log, std::nullopt, c.pulls}}, kRpmAxis, kTpsAxis, 20);
    EXPECT_EQ(grid[0][0].pulls, c.first) << c.name;
    EXPECT_EQ(grid[2][0].pulls, c.second) << c.name;
  }
  // Pull 1 of two logs: two pulls.
  const std::vector<IgnitionPull> one = {{1, 0.0, 0.5}};
  const IgnitionStatsGrid two = ignition_cell_stats(
      {IgnitionLogSource{&log, std::nullopt, one}, IgnitionLogSource{&log, std::nullopt, one}},
      kRpmAxis, kTpsAxis, 20);
  // Pull ids are unique only within a log, so equal ids from two sources must not merge, although
  // their samples add up to 50 + 50 in the cell.
  EXPECT_EQ(two[0][0].pulls, 2u);
  EXPECT_EQ(two[0][0].samples, 100u);
}

TEST(IgnAdvStats, EmptySourcesGiveFreshCells) {
  const IgnitionStatsGrid grid = ignition_cell_stats({}, kRpmAxis, kTpsAxis, 20);
  // The grid takes its size from the axes, not from the logs. The assertion stops the test before
  // grid[1] could be read out of range.
  ASSERT_EQ(grid.size(), 3u);
  EXPECT_EQ(grid[1].size(), 3u);
  EXPECT_EQ(grid[1][1].samples, 0u);
  EXPECT_FALSE(grid[1][1].afr.has_value());
}

TEST(IgnAdvStats, NearestBreakpoint) {
  EXPECT_FALSE(nearest_breakpoint({}, 1).has_value());
  // 5 is equally far from 0 and 10 and stays with the lower index; the next line shows that the
  // smallest step past the middle moves up.
  EXPECT_EQ(nearest_breakpoint({0, 10, 20}, 5), 0u);
  EXPECT_EQ(nearest_breakpoint({0, 10, 20}, 5 + 1e-9), 1u);
  EXPECT_EQ(nearest_breakpoint({0, 10, 20}, 99), 2u);
}

EcuProfile profile_with(AxisDef rows, AxisDef cols) {
  EcuProfile profile;
  profile.profile_version = "3.1";
  TableDef def;
  def.id = "ignition";
  def.kind = TableKind::ignition;
  def.row_axis = std::move(rows);
  def.col_axis = std::move(cols);
  profile.tables.push_back(std::move(def));
  return profile;
}

TEST(IgnAdvStats, AxesFromProfile) {
  AxisDef rpm;
  rpm.breakpoints = std::vector<double>{4000, 5000};
  AxisDef labels;
  // The text label gives no breakpoint: the result below holds only 0 and 12.5, which is why three
  // labels fit a table of two columns.
  labels.display = std::vector<std::string>{"0", "12.5", "WOT"};
  AxisDef verified;
  verified.breakpoints = std::vector<double>{0, 50};
  verified.verified = true;
  AxisDef unverified;
  unverified.breakpoints = std::vector<double>{0, 50};
  struct Case {
    EcuProfile profile;
    std::uint64_t rows, cols;
    std::string answer;  // the note, or the refusal
  };
  // The note depends on where the TPS columns came from: display labels, unverified breakpoints or
  // verified ones. The rpm axis is not marked verified in any case, and the note does not mention
  // it.
  const Case cases[] = {
      {profile_with(rpm, labels), 2, 2,
       "profile 3.1 (TPS columns PROVISIONAL from the WRT header display, rounded)"},
      {profile_with(rpm, verified), 2, 2, "profile 3.1"},
      {profile_with(rpm, unverified), 2, 2,
       "profile 3.1 (TPS columns unverified: decimals from the Ignition Maps 2 header)"},
      {profile_with(rpm, verified), 3, 2,
       "Ignition axes are 2 x 2, table is 3 x 2; paste the table with its labels"},
      {profile_with(AxisDef{}, verified), 2, 2, "Ignition RPM axis unknown"},
      {EcuProfile{}, 2, 2, "No ignition table in the profile"},
  };
  for (const Case& c : cases) {
    const Result<IgnitionAxes> axes = ignition_axes_from_profile(c.profile, c.rows, c.cols);
    // Note and refusal share one expected text, so a case that is refused when it should read, or
    // the reverse, fails on the differing string.
    EXPECT_EQ(axes.ok() ? axes.value().note : axes.error(), c.answer);
  }
  const Result<IgnitionAxes> from_labels =
      ignition_axes_from_profile(profile_with(rpm, labels), 2, 2);
  EXPECT_EQ(from_labels.value().tps, (std::vector<double>{0, 12.5}));
  EXPECT_EQ(from_labels.value().rpm, (std::vector<double>{4000, 5000}));
}

}  // namespace
}  // namespace gearloom
