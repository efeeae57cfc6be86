// The sample filter of fuel analysis (why a row is dropped, which delayed row
// gives its AFR), the transport delay curve and the settings readers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/analysis/log_filter.h"
#include "tests/engine/special_values.h"

namespace gearloom {
namespace {

using Role = std::optional<std::size_t> ChannelMap::*;

// A warm, steady log with every role mapped: rows every 0.125 s at 5000 rpm,
// IAP 60, TPS 30, AFR 13.5, coolant 85, third gear, clutch out.
ImportedLog steady_log(std::size_t rows) {
  // The steps of 0.125 s are exact in binary, so sums and limits in the delay tests, such as a
  // reading exactly 0.25 s old, compare without rounding error. Channel names, values and map
  // indexes share one order, RPM at 0 through clutch at 6, and must be changed together.
  ImportedLog log;
  log.data.name = "ride";
  log.data.channels = {"RPM", "IAP", "TPS", "AFR", "Coolant", "Gear", "Clutch"};
  const double values[] = {5000, 60, 30, 13.5, 85, 3, 0};
  for (double value : values) log.data.columns.emplace_back(rows, value);
  for (std::size_t i = 0; i < rows; ++i) log.data.time.push_back(0.125 * static_cast<double>(i));
  log.map = ChannelMap{0, 1, 2, 3, 4, 5, 6};
  return log;
}

std::vector<double>& column_of(ImportedLog& log, Role role) {
  // Follows the map to the column, so the role must be mapped when this is called. Tests that
  // unmap a role change its column first.
  return log.data.columns[*(log.map.*role)];
}

// Sets the delay curve and leaves the other settings at their defaults. An empty curve means no
// delay, so each row is paired with its own AFR.
FilterConfig with_curve(std::vector<DelayPoint> curve) {
  FilterConfig filter;
  filter.delay_curve = std::move(curve);
  return filter;
}

// The invariant of the filter: a row is either kept or counted under one reason, so the parts add
// up to the total. A row counted twice or lost breaks the sum, whichever case is running.
void expect_every_row_counted_once(const FilterCounts& c) {
  EXPECT_EQ(c.total, c.kept + c.cold + c.clutch + c.neutral + c.decel + c.idle + c.afr_range +
                         c.missing + c.no_delay_match);
}

FilteredLog run_filter(const ImportedLog& log, const FilterConfig& filter,
                       LoadAxis load = LoadAxis::iap) {
  // Filters a log that is expected to be accepted and checks the count invariant on the way, so
  // each test using it gets that check for free. On a refusal it records the failure and returns
  // an empty result, which lets the caller's own checks run without touching a missing value.
  Result<FilteredLog> filtered = filter_log_samples(log, load, filter);
  EXPECT_TRUE(filtered.ok()) << (filtered.ok() ? "" : filtered.error());
  if (!filtered.ok()) return {};
  expect_every_row_counted_once(filtered.value().counts);
  return std::move(filtered).value();
}

// For test input that is meant to be valid JSON. If it is not, the failure is recorded and a null
// goes on to the reader under test.
Json parse(std::string_view text) {
  Result<Json> parsed = parse_json(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? std::move(parsed).value() : Json();
}

// The marker the parser leaves in place of a key that came twice, made by hand here so that the
// readers can be tested without a request.
Json discarded() { return Json(Json::value_t::discarded); }

// ---- Why rows are dropped ----------------------------------------------------

struct Edit {
  // One cell to overwrite in the steady log, named by role rather than by column number.
  Role role;
  std::size_t row;
  double value;
};

// The names in `dropped` are the JSON names of the counts, since they are used as keys into the
// written counts.
struct DropCase {
  const char* name;
  std::vector<Edit> edits;
  std::vector<std::pair<const char*, std::uint64_t>> dropped;  // the rest are kept
};

// The cases fix the order of the reasons: missing, cold, clutch, neutral, decel, idle, then AFR
// range. The pairs at the end of the table prove it link by link; a cold row with the clutch in,
// for instance, counts as cold.
TEST(FilterLog, EachRowCountsUnderTheFirstReasonThatHolds) {
  const Role rpm = &ChannelMap::rpm, iap = &ChannelMap::iap, tps = &ChannelMap::tps,
             afr = &ChannelMap::afr, coolant = &ChannelMap::coolant, gear = &ChannelMap::gear,
             clutch = &ChannelMap::clutch;
  // Blank cells are treated differently by role. A blank RPM, load, coolant or AFR drops the row,
  // but a blank clutch or gear lets it through. A blank TPS cannot prove a closed throttle for
  // deceleration, yet below idle RPM it still counts as idle. Deceleration also needs a readable,
  // higher RPM in the row before: 5000 then 4900 is falling, while a first row or one after a
  // blank has nothing to fall from. The limits themselves, 70 for coolant and 10 and 17 for AFR,
  // are accepted.
  const DropCase cases[] = {
      {"steady running", {}, {}},
      {"blank RPM", {{rpm, 2, kNaN}}, {{"missing", 1}}},
      {"infinite RPM", {{rpm, 2, kInf}}, {{"missing", 1}}},
      {"blank load", {{iap, 2, kNaN}}, {{"missing", 1}}},
      {"blank coolant", {{coolant, 2, kNaN}}, {{"cold", 1}}},
      {"coolant below warm", {{coolant, 2, 69.9}}, {{"cold", 1}}},
      {"coolant exactly warm", {{coolant, 2, 70}}, {}},
      {"clutch at 0.5", {{clutch, 2, 0.5}}, {{"clutch", 1}}},
      {"clutch just below 0.5", {{clutch, 2, 0.49}}, {}},
      {"blank clutch", {{clutch, 2, kNaN}}, {}},
      {"gear below 0.5", {{gear, 2, 0.4}}, {{"neutral", 1}}},
      {"blank gear", {{gear, 2, kNaN}}, {}},
      {"closed throttle, RPM falling", {{tps, 2, 1.0}, {rpm, 2, 4900}}, {{"decel", 1}}},
      {"throttle above decel_tps, RPM falling", {{tps, 2, 1.1}, {rpm, 2, 4900}}, {}},
      {"closed throttle, RPM steady", {{tps, 2, 0}}, {}},
      {"closed throttle after a blank RPM",
       {{rpm, 1, kNaN}, {tps, 2, 0}, {rpm, 2, 4900}},
       {{"missing", 1}}},
      {"blank TPS, RPM falling", {{tps, 2, kNaN}, {rpm, 2, 4900}}, {}},
      {"first row, closed throttle", {{tps, 0, 0}, {rpm, 0, 4900}}, {}},
      {"below idle RPM, TPS at idle_tps", {{rpm, 2, 1700}, {tps, 2, 2}}, {{"idle", 1}}},
      {"below idle RPM, throttle open", {{rpm, 2, 1700}, {tps, 2, 2.5}}, {}},
      {"below idle RPM, blank TPS", {{rpm, 2, 1700}, {tps, 2, kNaN}}, {{"idle", 1}}},
      {"AFR at afr_min", {{afr, 2, 10}}, {}},
      {"AFR at afr_max", {{afr, 2, 17}}, {}},
      {"AFR below afr_min", {{afr, 2, 9.99}}, {{"afr_range", 1}}},
      {"AFR above afr_max", {{afr, 2, 17.01}}, {{"afr_range", 1}}},
      {"blank AFR", {{afr, 2, kNaN}}, {{"afr_range", 1}}},
      {"blank RPM on a cold row", {{rpm, 2, kNaN}, {coolant, 2, 20}}, {{"missing", 1}}},
      {"cold with the clutch in", {{coolant, 2, 20}, {clutch, 2, 1}}, {{"cold", 1}}},
      {"clutch in and neutral", {{clutch, 2, 1}, {gear, 2, 0}}, {{"clutch", 1}}},
      {"neutral while decelerating", {{gear, 2, 0}, {tps, 2, 0}, {rpm, 2, 4000}}, {{"neutral", 1}}},
      {"decelerating below idle RPM", {{tps, 2, 0}, {rpm, 2, 1500}}, {{"decel", 1}}},
      {"idle with AFR out of range", {{rpm, 2, 1500}, {tps, 2, 1.5}, {afr, 2, 25}}, {{"idle", 1}}},
  };
  // Without delay an edited AFR touches its own row and no other, and the last rows are not lost
  // for want of a later reading. Either would blur the expected counts.
  const FilterConfig same_row = with_curve({});
  for (const DropCase& c : cases) {
    ImportedLog log = steady_log(4);
    for (const Edit& edit : c.edits) column_of(log, edit.role)[edit.row] = edit.value;
    // Starts from four rows in total, all kept, and moves each expected drop out of the kept
    // count. Every count that the case does not name must therefore be zero.
    Json expected = write_filter_counts(FilterCounts{4, 4});
    for (const auto& [name, count] : c.dropped) {
      expected[name] = count;
      expected["kept"] = expected["kept"].get<std::uint64_t>() - count;
    }
    EXPECT_EQ(write_filter_counts(run_filter(log, same_row).counts), expected) << c.name;
  }
}

TEST(FilterLog, KeptSamplesCarryTheRowsRpmAndLoad) {
  ImportedLog log = steady_log(3);
  // RPM rises from row to row and the throttle is at 10 or more, so neither deceleration nor idle
  // can claim a row. IAP and TPS hold different numbers, which shows which column the load came
  // from: 40, 50, 60 or 10, 20, 30.
  column_of(log, &ChannelMap::rpm) = {4000, 5000, 6000};
  column_of(log, &ChannelMap::iap) = {40, 50, 60};
  column_of(log, &ChannelMap::tps) = {10, 20, 30};
  column_of(log, &ChannelMap::afr) = {12, 13, 14};
  const FilteredLog by_iap = run_filter(log, with_curve({}), LoadAxis::iap);
  const FilteredLog by_tps = run_filter(log, with_curve({}), LoadAxis::tps);
  ASSERT_EQ(by_iap.samples.size(), 3u);
  ASSERT_EQ(by_tps.samples.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(by_iap.samples[i].rpm, 4000.0 + 1000.0 * static_cast<double>(i));
    EXPECT_EQ(by_iap.samples[i].load, 40.0 + 10.0 * static_cast<double>(i));
    EXPECT_EQ(by_tps.samples[i].load, 10.0 + 10.0 * static_cast<double>(i));
    EXPECT_EQ(by_iap.samples[i].afr, 12.0 + static_cast<double>(i));
  }
}

TEST(FilterLog, WithoutTpsEveryRowBelowIdleIsIdleAndNoneIsDeceleration) {
  ImportedLog log = steady_log(4);
  column_of(log, &ChannelMap::rpm) = {5000, 1500, 1200, 1700};
  // The column still holds values that would matter if it were read: 0 with falling RPM would make
  // rows 1 and 2 deceleration, and 50 would save row 3 from idle. Once the role is unmapped, RPM
  // alone decides and all three are idle.
  column_of(log, &ChannelMap::tps) = {30, 0, 0, 50};
  log.map.tps.reset();
  const FilterCounts counts = run_filter(log, with_curve({})).counts;
  EXPECT_EQ(counts.idle, 3u);
  EXPECT_EQ(counts.decel, 0u);
  EXPECT_EQ(counts.kept, 1u);
}

TEST(FilterLog, UnmappedRolesAndColumnsPastTheLogAreNotTested) {
  struct Case {
    const char* name;
    Role role;
    double dropping_value;  // what the role's column would drop every row for
    std::optional<std::size_t> index;
  };
  // The log has seven columns, numbered 0 to 6, so 7 is the first index past the end and 99 is far
  // beyond it. Both must act like no mapping at all.
  const Case cases[] = {
      {"no coolant column", &ChannelMap::coolant, 20, std::nullopt},
      {"coolant index past the columns", &ChannelMap::coolant, 20, 99},
      {"no clutch column", &ChannelMap::clutch, 1, std::nullopt},
      {"clutch index past the columns", &ChannelMap::clutch, 1, 7},
      {"no gear column", &ChannelMap::gear, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    ImportedLog log = steady_log(3);
    // Filled before the map is changed, since column_of needs the mapping. The first run must keep
    // nothing, which proves that the value does drop rows; keeping all three afterwards then shows
    // that the column is no longer consulted.
    column_of(log, c.role).assign(3, c.dropping_value);
    EXPECT_EQ(run_filter(log, with_curve({})).counts.kept, 0u) << c.name;
    log.map.*c.role = c.index;
    EXPECT_EQ(run_filter(log, with_curve({})).counts.kept, 3u) << c.name;
  }
}

TEST(FilterLog, MissingChannelsRefuseInOrder) {
  struct Case {
    const char* name;
    std::vector<Role> unmapped;
    LoadAxis load;
    const char* error;  // nullptr: accepted
  };
  // RPM is checked first, then AFR, then the channel of the chosen load axis, so with two missing
  // the earlier one is named. The channel of the other axis is not required: a TPS load is
  // accepted without IAP and an IAP load without TPS.
  const Case cases[] = {
      {"no RPM and no AFR",
       {&ChannelMap::rpm, &ChannelMap::afr},
       LoadAxis::iap,
       "No RPM channel mapped"},
      {"no AFR and no TPS",
       {&ChannelMap::afr, &ChannelMap::tps},
       LoadAxis::tps,
       "No AFR channel mapped (ZT-3 AFR1)"},
      {"TPS load without TPS", {&ChannelMap::tps}, LoadAxis::tps, "No TPS channel mapped"},
      {"TPS load without IAP", {&ChannelMap::iap}, LoadAxis::tps, nullptr},
      {"IAP load without IAP", {&ChannelMap::iap}, LoadAxis::iap, "No IAP channel mapped"},
      {"IAP load without TPS", {&ChannelMap::tps}, LoadAxis::iap, nullptr},
  };
  for (const Case& c : cases) {
    ImportedLog log = steady_log(2);
    for (Role role : c.unmapped) log.map.*role = std::nullopt;
    const Result<FilteredLog> filtered = filter_log_samples(log, c.load, FilterConfig{});
    if (c.error == nullptr) {
      EXPECT_TRUE(filtered.ok()) << c.name;
    } else {
      ASSERT_FALSE(filtered.ok()) << c.name;
      EXPECT_EQ(filtered.error(), c.error) << c.name;
    }
  }

  ImportedLog past = steady_log(2);
  // Seven is one past the last column. For a required channel that counts as unmapped and refuses
  // the log, whereas for coolant or clutch it merely switches the test off.
  past.map.rpm = 7;
  const Result<FilteredLog> filtered = filter_log_samples(past, LoadAxis::iap, FilterConfig{});
  ASSERT_FALSE(filtered.ok());
  EXPECT_EQ(filtered.error(), "No RPM channel mapped");
}

TEST(FilterLog, ShortColumnsReadBlankPastTheirEnd) {
  ImportedLog log = steady_log(4);
  // The time column still has four rows and sets the total. Rows 0 and 1 are complete, row 2 has
  // RPM but no AFR and counts as out of range, and row 3 lacks both, where the missing RPM is
  // noticed first.
  column_of(log, &ChannelMap::rpm).resize(3);
  column_of(log, &ChannelMap::afr).resize(2);
  const FilterCounts counts = run_filter(log, with_curve({})).counts;
  EXPECT_EQ(counts.total, 4u);
  EXPECT_EQ(counts.kept, 2u);
  EXPECT_EQ(counts.afr_range, 1u);
  EXPECT_EQ(counts.missing, 1u);

  // A log without rows is accepted and gives zero counts and no samples; it is not an error.
  const FilteredLog empty = run_filter(steady_log(0), FilterConfig{});
  EXPECT_EQ(empty.counts.total, 0u);
  EXPECT_TRUE(empty.samples.empty());
}

// ---- The delayed AFR row -----------------------------------------------------

std::vector<double> afr_by_row(std::size_t rows) {
  // Gives each row its own AFR, so the value in a sample tells which row it was read from. The
  // steps are exact in binary, and even 16 rows end at 13.875, inside the default AFR range.
  std::vector<double> afr;
  for (std::size_t i = 0; i < rows; ++i) afr.push_back(12.0 + 0.125 * static_cast<double>(i));
  return afr;
}

TEST(FilterDelay, DefaultCurveAt1000RpmPairsRowsWith600msLaterAndDropsTheLastRows) {
  ImportedLog log = steady_log(16);
  // 1000 rpm is low, but the throttle stays at 30, so the rows do not count as idle and the delay
  // alone decides which are lost.
  column_of(log, &ChannelMap::rpm).assign(16, 1000);
  column_of(log, &ChannelMap::afr) = afr_by_row(16);
  const FilteredLog filtered = run_filter(log, FilterConfig{});
  // The last 0.6 s: rows 11 to 15 of 0.125 s steps.
  EXPECT_EQ(filtered.counts.no_delay_match, 5u);
  ASSERT_EQ(filtered.samples.size(), 11u);
  for (std::size_t i = 0; i < filtered.samples.size(); ++i) {
    // The reading used is the latest one at or before the wanted time, not the nearest. Row 0
    // wants 0.6 s, which lies between row 4 at 0.5 s and row 5 at 0.625 s, and takes row 4. Row 10
    // wants 1.85 s and still fits before the last row at 1.875 s.
    EXPECT_EQ(filtered.samples[i].afr, afr_by_row(16)[i + 4]) << i;
  }
}

TEST(FilterDelay, EmptyCurvePairsEveryRowWithItself) {
  ImportedLog log = steady_log(5);
  column_of(log, &ChannelMap::afr) = afr_by_row(5);
  const FilteredLog filtered = run_filter(log, with_curve({}));
  ASSERT_EQ(filtered.samples.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(filtered.samples[i].afr, afr_by_row(5)[i]);
}

TEST(FilterDelay, ReadingsMoreThanAQuarterSecondStaleAreUnmatched) {
  ImportedLog log = steady_log(12);
  // A logger gap between 0.375 s and 1.5 s. Row 3 wants the AFR at 0.75 s, but the latest reading
  // before that is its own, 0.375 s old, so it is dropped. Row 2 wants 0.625 s and is exactly at
  // the limit with row 3.
  log.data.time = {0, 0.125, 0.25, 0.375, 1.5, 1.625, 1.75, 1.875, 2.0, 2.125, 2.25, 2.375};
  column_of(log, &ChannelMap::afr) = afr_by_row(12);
  // 375 ms at every RPM.
  const FilteredLog filtered = run_filter(log, with_curve({{0, 375}}));
  const std::vector<double> afr = afr_by_row(12);
  // Rows 0 to 2 read row 3 (row 2 exactly 0.25 s after it); row 3 falls in
  // the gap; rows 4 to 8 read three rows on; rows 9 to 11 run past the end.
  const std::vector<double> expected = {afr[3], afr[3], afr[3],  afr[7],
                                        afr[8], afr[9], afr[10], afr[11]};
  ASSERT_EQ(filtered.samples.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(filtered.samples[i].afr, expected[i]);
  EXPECT_EQ(filtered.counts.no_delay_match, 4u);
}

TEST(FilterDelay, TheDelayedRowNeverMovesBack) {
  ImportedLog log = steady_log(8);
  // The first row runs at the slow end of the curve and the rest at the fast end, so the wanted
  // time jumps back from 0.5 s for row 0 to 0.125 s for row 1.
  column_of(log, &ChannelMap::rpm) = {1000, 2000, 2000, 2000, 2000, 2000, 2000, 2000};
  column_of(log, &ChannelMap::afr) = afr_by_row(8);
  FilterConfig filter = with_curve({{1000, 500}, {2000, 0}});
  // No RPM in this log lies below 0, so the idle reason is out of play.
  filter.idle_rpm = 0;
  const FilteredLog filtered = run_filter(log, filter);
  ASSERT_GE(filtered.samples.size(), 6u);
  const std::vector<double> afr = afr_by_row(8);
  // Row 0 reads 500 ms on (row 4); rows 1 to 4 have no delay yet stay there.
  const double expected[] = {afr[4], afr[4], afr[4], afr[4], afr[4], afr[5]};
  // Row 5 is the first whose own time, 0.625 s, lies past row 4, so from there on pairing moves
  // forward again.
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(filtered.samples[i].afr, expected[i]) << i;
}

TEST(TransportDelay, InterpolatesAlongTheCurveInTheOrderGiven) {
  // Taken from a default FilterConfig, so a change to the built-in curve shows up in the expected
  // delays below.
  const std::vector<DelayPoint> standard = FilterConfig{}.delay_curve;
  struct Case {
    std::vector<DelayPoint> curve;
    double rpm;
    double delay_ms;
  };
  // Between points the delay runs in a straight line: 2500 is halfway from 1000 to 4000, so 600
  // and 300 give 450. Outside the curve the end values hold, 600 below and 80 above. With the
  // points reversed, 2000 lies below the first point's 4000 and takes its 300, while 5000 lies
  // beyond both and takes the last point's 600, so callers must list points by rising RPM to get
  // interpolation.
  const Case cases[] = {
      {standard, 2500, 450},
      {standard, 900, 600},
      {standard, 15000, 80},
      {standard, 1000, 600},
      {standard, 4000, 300},
      {standard, 6000, 225},
      {standard, 14000, 80},
      {{}, 3000, 0},
      {{{5000, 100}}, 200, 100},
      {{{5000, 100}}, 9000, 100},
      // Unsorted points are not reordered.
      {{{4000, 300}, {1000, 600}}, 2000, 300},
      {{{4000, 300}, {1000, 600}}, 5000, 600},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(transport_delay_ms(c.rpm, c.curve), c.delay_ms)
        << c.rpm << " rpm over " << c.curve.size() << " points";
  }
}

// ---- Settings records ----------------------------------------------------------

bool same_filter(const FilterConfig& a, const FilterConfig& b) {
  // The lengths are compared first so that the loop can index both curves. Values are compared
  // exactly, which suits records read from text with the same numbers.
  if (a.delay_curve.size() != b.delay_curve.size()) return false;
  for (std::size_t i = 0; i < a.delay_curve.size(); ++i) {
    if (a.delay_curve[i].rpm != b.delay_curve[i].rpm) return false;
    if (a.delay_curve[i].delay_ms != b.delay_curve[i].delay_ms) return false;
  }
  return a.warm_coolant_c == b.warm_coolant_c && a.idle_rpm == b.idle_rpm &&
         a.idle_tps == b.idle_tps && a.afr_min == b.afr_min && a.afr_max == b.afr_max &&
         a.decel_tps == b.decel_tps;
}

TEST(ReadFilterConfig, WholeRecordOrNothing) {
  // The fields are given by position, in the same order that the array form of the record uses in
  // the cases below.
  const FilterConfig given{60, 1500, 3, 11, 16, 0.5, {{1000, 500}, {9000, 100.5}}};
  FilterConfig no_curve = given;
  no_curve.delay_curve.clear();
  const std::string curve = R"("delay_curve":[[1000,500],[9000,100.5]])";
  const std::string six = R"("warm_coolant_c":60,"idle_rpm":1500,"idle_tps":3,)"
                          R"("afr_min":11,"afr_max":16,"decel_tps":0.5)";
  struct Case {
    std::string json;
    std::optional<FilterConfig> expected;
  };
  // A record counts as a whole: one missing field, one number written as text or one malformed
  // curve point voids it, and no field falls back on its own. An empty curve is a valid choice,
  // but a null or absent one is not. Objects may carry extra keys, while an array must have
  // exactly seven elements.
  const Case cases[] = {
      {"{" + six + "," + curve + "}", given},
      {"{" + six + "," + curve + R"(,"limits":"ignored"})", given},
      {"{" + six + R"(,"delay_curve":[]})", no_curve},
      {R"([60.0,1500,3,11,16,0.5,[[1000,500],[9000,100.5]]])", given},
      {"{" + six + "}", std::nullopt},
      {"{" + curve +
           R"(,"warm_coolant_c":60,"idle_rpm":1500,"idle_tps":3,"afr_min":11,)"
           R"("afr_max":16})",
       std::nullopt},
      {R"([60,1500,3,11,16,0.5])", std::nullopt},
      {R"([60,1500,3,11,16,0.5,[],1])", std::nullopt},
      {R"({"warm_coolant_c":"60","idle_rpm":1500,"idle_tps":3,"afr_min":11,"afr_max":16,)"
       R"("decel_tps":0.5,"delay_curve":[]})",
       std::nullopt},
      {"{" + six + R"(,"delay_curve":[[1000]]})", std::nullopt},
      {"{" + six + R"(,"delay_curve":[[1000,500,1]]})", std::nullopt},
      {"{" + six + R"(,"delay_curve":[[1000,null]]})", std::nullopt},
      {"{" + six + R"(,"delay_curve":null})", std::nullopt},
      {"null", std::nullopt},
      {R"("defaults")", std::nullopt},
  };
  for (const Case& c : cases) {
    const Json value = parse(c.json);
    const std::optional<FilterConfig> read = read_filter_config(&value);
    ASSERT_EQ(read.has_value(), c.expected.has_value()) << c.json;
    // Where nothing was expected and nothing was read, there are no fields to compare, and
    // dereferencing either optional would be undefined.
    if (!read) continue;
    EXPECT_TRUE(same_filter(*read, *c.expected)) << c.json;
  }
  EXPECT_FALSE(read_filter_config(nullptr));
}

TEST(ReadFilterConfig, AFieldGivenTwiceIsInvalid) {
  Json value = parse(R"({"warm_coolant_c":60,"idle_rpm":1500,"idle_tps":3,"afr_min":11,)"
                     R"("afr_max":16,"decel_tps":0.5,"delay_curve":[]})");
  // Makes sure the record is accepted as it stands, so the refusals that follow come from the
  // repeated key and nothing else.
  ASSERT_TRUE(read_filter_config(&value));
  for (const char* key : {"idle_rpm", "delay_curve"}) {
    Json twice = value;
    twice[key] = discarded();
    EXPECT_FALSE(read_filter_config(&twice)) << key;
  }
  Json other = value;
  // A repeated key that is not a field of the record does no harm here, unlike in the ignition
  // settings reader, which refuses the record for it.
  other["note"] = discarded();
  EXPECT_TRUE(read_filter_config(&other));
  const Json whole = discarded();
  EXPECT_FALSE(read_filter_config(&whole));
}

TEST(ReadFuelConfig, WholeRecordOrNothing) {
  struct Case {
    std::string json;
    std::optional<FuelConfig> expected;
  };
  // The sample minimum must be a JSON integer of zero or more, so 20.0 is refused for it even
  // though its value is whole; the percentages and the load take integers and decimals alike. A
  // true is not taken for 1. The record must be the value itself, not something nested under
  // another key.
  const Case cases[] = {
      {R"({"max_pct":12,"min_samples":30,"no_lean_above_load":92.5,"deadband_pct":1})",
       FuelConfig{12, 30, 92.5, 1}},
      {R"({"max_pct":6.5,"min_samples":0,"no_lean_above_load":80,"deadband_pct":0,"x":1})",
       FuelConfig{6.5, 0, 80, 0}},
      {R"([12,30,92.5,1])", FuelConfig{12, 30, 92.5, 1}},
      {R"({"max_pct":12,"min_samples":20.0,"no_lean_above_load":80,"deadband_pct":1})",
       std::nullopt},
      {R"({"max_pct":12,"min_samples":-1,"no_lean_above_load":80,"deadband_pct":1})", std::nullopt},
      {R"({"max_pct":12,"min_samples":"20","no_lean_above_load":80,"deadband_pct":1})",
       std::nullopt},
      {R"({"max_pct":12,"min_samples":20,"no_lean_above_load":80})", std::nullopt},
      {R"({"max_pct":true,"min_samples":20,"no_lean_above_load":80,"deadband_pct":1})",
       std::nullopt},
      {R"([12,30,92.5])", std::nullopt},
      {R"([12,30,92.5,1,0])", std::nullopt},
      {R"({"limits":[12,30,92.5,1]})", std::nullopt},
      {"null", std::nullopt},
  };
  for (const Case& c : cases) {
    const Json value = parse(c.json);
    const std::optional<FuelConfig> read = read_fuel_config(&value);
    ASSERT_EQ(read.has_value(), c.expected.has_value()) << c.json;
    if (!read) continue;
    EXPECT_EQ(read->max_pct, c.expected->max_pct) << c.json;
    EXPECT_EQ(read->min_samples, c.expected->min_samples) << c.json;
    EXPECT_EQ(read->no_lean_above_load, c.expected->no_lean_above_load) << c.json;
    EXPECT_EQ(read->deadband_pct, c.expected->deadband_pct) << c.json;
  }
  EXPECT_FALSE(read_fuel_config(nullptr));

  Json twice = parse(R"({"max_pct":12,"min_samples":30,"no_lean_above_load":80,"deadband_pct":1})");
  // Replaces a good value by the marker, so the repeat alone turns a valid record into an invalid
  // one.
  twice["min_samples"] = discarded();
  EXPECT_FALSE(read_fuel_config(&twice));
}

TEST(ReadCountValue, OnlyJsonIntegersOfZeroOrMore) {
  // The form of the number decides, not its value: 20 passes while 20.0 and 2e1 do not. The
  // longest case is the largest 64-bit unsigned value and must come through without a detour by
  // double, which could not hold it exactly.
  const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
      {"0", 0},
      {"20", 20},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"20.0", std::nullopt},
      {"2e1", std::nullopt},
      {"-1", std::nullopt},
      {R"("20")", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& [json, expected] : cases)
    EXPECT_EQ(read_count_value(parse(json)), expected) << json;
  EXPECT_FALSE(read_count_value(discarded()));
}

TEST(ReadDelayCurve, PairsOfNumbersKeptInOrder) {
  // The points come in falling RPM order and must stay so. The reader does not sort, and the delay
  // lookup above uses the order it is given.
  const std::optional<std::vector<DelayPoint>> curve =
      read_delay_curve(parse("[[8000,150],[1000.5,600]]"));
  ASSERT_TRUE(curve);
  ASSERT_EQ(curve->size(), 2u);
  EXPECT_EQ((*curve)[0].rpm, 8000.0);
  EXPECT_EQ((*curve)[0].delay_ms, 150.0);
  EXPECT_EQ((*curve)[1].rpm, 1000.5);
  EXPECT_EQ((*curve)[1].delay_ms, 600.0);

  // An empty list is a curve without delay and must stay distinct from an unreadable one. The
  // check that a value is present comes first, because the next line dereferences it.
  ASSERT_TRUE(read_delay_curve(parse("[]")));
  EXPECT_TRUE(read_delay_curve(parse("[]"))->empty());
  // One bad point spoils the whole curve, even after good ones, as in the first and last text.
  // Points are not skipped, since that would change the delays in between.
  for (const char* bad :
       {"[[1,2],[3]]", "[[1,2,3]]", R"([[1,"2"]])", "[1,2]", "{}", "null", "[[1,2],null]"}) {
    EXPECT_FALSE(read_delay_curve(parse(bad))) << bad;
  }
}

TEST(ReadLoadAxisKind, ExactNamesOrAOneKeyObjectWithNull) {
  // Names must match to the letter: capitals or a leading blank are refused. In the object form
  // the name is the key and its value must be null; a second key leaves the choice open and is
  // refused as well.
  const std::pair<const char*, std::optional<LoadAxis>> cases[] = {
      {R"("iap")", LoadAxis::iap},
      {R"("tps")", LoadAxis::tps},
      {R"({"iap":null})", LoadAxis::iap},
      {R"({"tps":null})", LoadAxis::tps},
      {R"("TPS")", std::nullopt},
      {R"(" tps")", std::nullopt},
      {R"({"tps":1})", std::nullopt},
      {R"({"tps":"tps"})", std::nullopt},
      {R"({"iap":null,"tps":null})", std::nullopt},
      {R"({"map":null})", std::nullopt},
      {R"(["tps"])", std::nullopt},
      {"null", std::nullopt},
      {"1", std::nullopt},
  };
  for (const auto& [json, expected] : cases) {
    const Json value = parse(json);
    EXPECT_EQ(read_load_axis_kind(&value), expected) << json;
  }
  EXPECT_FALSE(read_load_axis_kind(nullptr));
  // A repeated "tps" key leaves the marker where null is required, so it is refused instead of
  // being taken for the null form.
  const Json tps_discarded = Json{{"tps", discarded()}};
  EXPECT_FALSE(read_load_axis_kind(&tps_discarded));
}

TEST(ReadNumberArg, AnyJsonNumberAsAFloat) {
  const Json args = parse(R"({"u":14,"i":-2,"f":14.7,"big":18446744073709551615,)"
                          R"("text":"14.7","null":null,"flag":true,"list":[1]})");
  // Signed, unsigned and decimal numbers all become doubles. The largest unsigned value is beyond
  // a double's 53 bits of precision and rounds up to 2 to the 64th, on both sides of the
  // comparison. Text that looks like a number and a true are not converted, and an absent key
  // gives the same empty result.
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"u", 14.0},
      {"i", -2.0},
      {"f", 14.7},
      {"big", 18446744073709551615.0},
      {"text", std::nullopt},
      {"null", std::nullopt},
      {"flag", std::nullopt},
      {"list", std::nullopt},
      {"absent", std::nullopt},
  };
  for (const auto& [key, expected] : cases) EXPECT_EQ(read_number_arg(args, key), expected) << key;
  // Arguments that are not an object have no keys, so "0" does not pick the first element of an
  // array.
  EXPECT_FALSE(read_number_arg(parse("[14.7]"), "0"));
}

TEST(WriteFilterCounts, TenCountsUnderTheirNames) {
  // Every count is different, so two swapped names would show in the text. The values also keep
  // the filter's invariant: 1 to 9 add up to the total of 45.
  const FilterCounts counts{45, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(write_json(write_filter_counts(counts)),
            R"({"afr_range":7,"clutch":3,"cold":2,"decel":5,"idle":6,"kept":1,"missing":8,)"
            R"("neutral":4,"no_delay_match":9,"total":45})");
}

}  // namespace
}  // namespace gearloom

namespace gearloom {
namespace {

TEST(SettingsRecords, AFieldGivenTwiceInARequestGivesTheDefaults) {
  // Runs real request text through the parser that marks repeats, so the marker made by hand in
  // the tests above is matched by the one a request produces. Neither 5 nor 6 wins for max_pct;
  // the record as a whole is refused, although its other three fields are sound.
  Result<Json> request = parse_json_marking_duplicates(
      R"({"cmd":"fuel.analyze","args":{"config":{"max_pct":5,"max_pct":6,"min_samples":3,)"
      R"("no_lean_above_load":90,"deadband_pct":1}}})",
      3);
  ASSERT_TRUE(request.ok());
  const Json& config = request.value()["args"]["config"];
  EXPECT_FALSE(read_fuel_config(&config).has_value());
}

}  // namespace
}  // namespace gearloom
