// Fuel correction: how samples spread over the table, the limits of each
// suggestion, the table's orientation, and the reason, meta and JSON forms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/analysis/fuel.h"
#include "engine/analysis/log_filter.h"
#include "engine/tables/approval.h"
#include "tests/engine/special_values.h"

namespace gearloom {
namespace {

// Five loads by three RPMs, so a table with its rows and columns swapped cannot pass for the right
// shape. The even load step of 20 also lets a test turn a load into its row: 60 / 20 - 1 = 2.
const std::vector<double> kLoad = {20, 40, 60, 80, 100};
const std::vector<double> kRpm = {2000, 4000, 6000};

// One row per load and one column per RPM, the orientation compute_fuel_corrections is given
// throughout these tests.
Rows constant_target(double afr) { return Rows(kLoad.size(), Row(kRpm.size(), afr)); }

std::vector<FuelSample> repeated(FuelSample sample, std::size_t count) {
  return std::vector<FuelSample>(count, sample);
}

// A refusal is recorded as a failure, but the calling test carries on with an empty result that
// has no cells to index. The error text is read only when there is one. With the flat default
// target of 14, expected errors are easy to derive: 14.7 / 14 is +5%.
FuelResult correct(const std::vector<FuelSample>& samples, const FuelConfig& config = {},
                   const Rows& target = constant_target(14.0)) {
  Result<FuelResult> result = compute_fuel_corrections(samples, kLoad, kRpm, target, config);
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error());
  return result.ok() ? std::move(result).value() : FuelResult{};
}

// Nothing is worked out here: the error and the suggestion are taken as given, so a cell can hold
// any combination, such as an error of 10.75 with a suggestion of 8. The weight equals the sample
// count, as if every sample had landed exactly on the breakpoint.
FuelCell make_cell(std::uint64_t samples, std::optional<double> mean_afr, double target_afr,
                   std::optional<double> error_pct, double suggest_pct,
                   std::vector<std::string> flags = {}) {
  FuelCell cell;
  cell.samples = samples;
  cell.weight = static_cast<double>(samples);
  cell.mean_afr = mean_afr;
  cell.target_afr = target_afr;
  cell.error_pct = error_pct;
  cell.suggest_pct = suggest_pct;
  cell.flags = std::move(flags);
  return cell;
}

FuelResult one_cell_result(FuelCell cell) {
  FuelResult result;
  result.rows = 1;
  result.cols = 1;
  result.cells = {{std::move(cell)}};
  return result;
}

// ---- Spreading samples ---------------------------------------------------------

struct Share {
  // What one sample should leave in one cell. The weight is its interpolated share, while samples
  // says whether it counts towards the cell at all; a small share can add weight and still count
  // as 0.
  std::size_t row;
  std::size_t col;
  double weight;
  std::uint64_t samples;
};

TEST(FuelSpread, ASampleReachesTheCellsAroundItsOperatingPoint) {
  struct Case {
    const char* name;
    double rpm;
    double load;
    std::vector<Share> shares;  // none: outside the axes
  };
  // RPM 3000 is halfway from 2000 to 4000 and load 30 halfway from 20 to 40, so each corner gets
  // 0.5 * 0.5 = 0.25. A quarter share still counts as a sample.
  const std::vector<Share> quarters = {
      {0, 0, 0.25, 1}, {1, 0, 0.25, 1}, {0, 1, 0.25, 1}, {1, 1, 0.25, 1}};
  // Load 24 is (24 - 20) / 20 = 0.2 of the way up, giving weights 0.8 and 0.2. The 0.2 share is
  // not counted as a sample while the 0.25 shares above are, so the counting threshold lies
  // between them. On these axes the ends have no tolerance: even the next double past 100 or 6000
  // is outside, and a NaN load is treated the same way.
  const Case cases[] = {
      {"on a breakpoint of both axes", 4000, 60, {{2, 1, 1.0, 1}}},
      {"middle of four cells", 3000, 30, quarters},
      {"inner load breakpoint, between RPM ones", 5000, 40, {{1, 1, 0.5, 1}, {1, 2, 0.5, 1}}},
      {"a fifth of the way up a load span", 2000, 24, {{0, 0, 0.8, 1}, {1, 0, 0.2, 0}}},
      {"on the first breakpoints", 2000, 20, {{0, 0, 1.0, 1}}},
      {"on the last breakpoints", 6000, 100, {{4, 2, 1.0, 1}}},
      {"a hair beyond the last load", 6000, std::nextafter(100.0, 200.0), {}},
      {"a hair beyond the last RPM", std::nextafter(6000.0, 7000.0), 100, {}},
      {"below the first RPM", 1999, 60, {}},
      {"below the first load", 4000, 19.9, {}},
      {"blank load", 4000, kNaN, {}},
  };
  for (const Case& c : cases) {
    const FuelResult result = correct({FuelSample{c.rpm, c.load, 14.0}});
    // The single sample must land in exactly one of the two counters.
    EXPECT_EQ(result.used_samples, c.shares.empty() ? 0u : 1u) << c.name;
    EXPECT_EQ(result.outside_axes, c.shares.empty() ? 1u : 0u) << c.name;
    ASSERT_EQ(result.cells.size(), kLoad.size());
    for (std::size_t r = 0; r < kLoad.size(); ++r) {
      for (std::size_t col = 0; col < kRpm.size(); ++col) {
        // Cells the case does not list are expected to hold zero weight and zero samples, so a
        // share leaking into a wrong cell fails too.
        Share expected{r, col, 0.0, 0};
        for (const Share& share : c.shares) {
          if (share.row == r && share.col == col) expected = share;
        }
        const FuelCell& cell = result.cells[r][col];
        EXPECT_NEAR(cell.weight, expected.weight, 1e-12) << c.name << " at " << r << "," << col;
        EXPECT_EQ(cell.samples, expected.samples) << c.name << " at " << r << "," << col;
      }
    }
  }
}

// A lone breakpoint has no span to interpolate over, so a sample belongs to it only when it
// matches within a small tolerance. An empty axis takes no samples, yet the call still succeeds
// and reports them as outside.
TEST(FuelSpread, ShortAxesKeepOnlySamplesOnTheirBreakpoint) {
  struct Case {
    const char* name;
    std::vector<double> load;
    double sample_load;
    bool inside;
  };
  const Case cases[] = {
      {"on the single breakpoint", {50}, 50, true},
      {"within 1e-9 of it", {50}, 50 + 5e-10, true},
      {"2e-9 above it", {50}, 50 + 2e-9, false},
      {"2e-9 below it", {50}, 50 - 2e-9, false},
      {"no breakpoints", {}, 50, false},
  };
  for (const Case& c : cases) {
    // The target needs as many rows as the load axis, which means an empty table when there are no
    // breakpoints.
    const Rows target(c.load.size(), Row(kRpm.size(), 14.0));
    const Result<FuelResult> result = compute_fuel_corrections(
        {FuelSample{3000, c.sample_load, 14.0}}, c.load, kRpm, target, FuelConfig{});
    ASSERT_TRUE(result.ok()) << c.name;
    EXPECT_EQ(result.value().used_samples, c.inside ? 1u : 0u) << c.name;
    EXPECT_EQ(result.value().outside_axes, c.inside ? 0u : 1u) << c.name;
    // RPM 3000 is halfway between the first two columns, so the single load row is split 0.5 and
    // 0.5. Cases outside are not indexed, as an empty load axis has no row to look at.
    if (c.inside) {
      EXPECT_EQ(result.value().cells[0][0].weight, 0.5) << c.name;
      EXPECT_EQ(result.value().cells[0][1].weight, 0.5) << c.name;
    }
  }
}

TEST(FuelSpread, MeanAfrAndErrorAreWeightedBySharedSamples) {
  // 25% of the first sample and 100% of the second reach cell (1, 1).
  const FuelResult result =
      correct({FuelSample{3000, 30, 12.0}, FuelSample{4000, 40, 15.0}}, FuelConfig{});
  // The second sample sits on the breakpoint at load 40 and 4000 RPM, so all of it goes here:
  // total weight 0.25 + 1 = 1.25, and both samples count.
  const FuelCell& cell = result.cells[1][1];
  EXPECT_DOUBLE_EQ(cell.weight, 1.25);
  EXPECT_EQ(cell.samples, 2u);
  // (3 + 15) / 1.25 = 14.4, where an unweighted mean would give 13.5.
  EXPECT_DOUBLE_EQ(*cell.mean_afr, (0.25 * 12.0 + 15.0) / 1.25);
  // The expected error is the weighted mean of each sample's ratio of AFR to target, less one:
  // 14.4 / 14 - 1 is about +2.86%.
  EXPECT_DOUBLE_EQ(*cell.error_pct, ((0.25 * 12.0 / 14.0 + 15.0 / 14.0) / 1.25 - 1.0) * 100.0);
  EXPECT_EQ(cell.target_afr, 14.0);
}

// ---- Limits of a suggestion --------------------------------------------------------

TEST(FuelLimits, TheRulesOfEachCellInTheirOrder) {
  // Each case puts count equal samples on a breakpoint in the 4000 RPM column, so one cell gets
  // them at full weight. The flags are compared as a whole list, which fixes both which rules
  // fired and their order.
  struct Case {
    const char* name;
    FuelConfig config;
    std::size_t count;
    double afr;  // against a target of 14
    double load;
    double suggest_pct;
    std::vector<std::string> flags;
  };
  const FuelConfig standard;
  // The braces give, in order, the largest change in percent, the samples needed, the load from
  // which leaning is blocked, and the deadband in percent.
  const FuelConfig any_count{8, 0, 80, 0.5};
  const FuelConfig max12{12, 20, 80, 0.5};
  const FuelConfig max5{5, 20, 80, 0.5};
  // A negative limit acts as 0 rather than turning the change around: +5% is clamped to +0.0%.
  const FuelConfig max_negative{-3, 20, 80, 0.5};
  const FuelConfig lean_to_92_5{8, 20, 92.5, 0.5};
  const std::string too_few = "only 19 samples (need 20)";
  // At 19 samples the error is +10%, above the cap, yet this is the only flag. Too few samples
  // settles the cell before the clamp is looked at.
  const std::string clamp_10_8 = "clamped from +10.8% to +8.0%";
  // 15.505 / 14 - 1 is 10.75%, shown as +10.8% because flags print one decimal. The configured
  // limit can only tighten the cap: 5 gives 5, but 12 still gives 8.
  const std::string clamp_to_5 = "clamped from +10.8% to +5.0%";
  const std::string clamp_to_0 = "clamped from +5.0% to +0.0%";
  const std::string clamp_12 = "clamped from -12.0% to -8.0%";
  // The load limit is inclusive and applies only to negative changes. At load 80, -12% is first
  // clamped to -8% and then blocked to 0, so both flags appear in that order, while +5% at load
  // 100 passes untouched.
  const std::string blocked_80 = "leaning blocked at load >= 80";
  const std::string blocked_92_5 = "leaning blocked at load >= 92.5";
  // clang-format off
  const Case cases[] = {
      {"19 samples",                 standard,     19, 15.4,   60,  0,  {too_few}},
      {"no samples needed",          any_count,    1,  14.7,   60,  5,  {}},
      {"-0.4% inside the deadband",  standard,     20, 13.944, 60,  0,  {"within deadband"}},
      {"+5% passes",                 standard,     20, 14.7,   60,  5,  {}},
      {"+10.75% capped at 8",        standard,     20, 15.505, 60,  8,  {clamp_10_8}},
      {"max_pct 12 still caps at 8", max12,        20, 15.505, 60,  8,  {clamp_10_8}},
      {"max_pct 5",                  max5,         20, 15.505, 60,  5,  {clamp_to_5}},
      {"negative max_pct caps at 0", max_negative, 20, 14.7,   60,  0,  {clamp_to_0}},
      {"-3% below load 80",          standard,     20, 13.58,  60,  -3, {}},
      {"-3% at load 80",             standard,     20, 13.58,  80,  0,  {blocked_80}},
      {"-12% at load 80",            standard,     20, 12.32,  80,  0,  {clamp_12, blocked_80}},
      {"-12% at load 60",            standard,     20, 12.32,  60,  -8, {clamp_12}},
      {"+5% at load 100 richens",    standard,     20, 14.7,   100, 5,  {}},
      {"leaning from 92.5",          lean_to_92_5, 20, 13.58,  100, 0,  {blocked_92_5}},
  };
  // clang-format on
  for (const Case& c : cases) {
    const FuelResult result = correct(repeated(FuelSample{4000, c.load, c.afr}, c.count), c.config);
    // Load 80 gives 80 / 20 - 1 = row 3, and column 1 is 4000 RPM.
    const FuelCell& cell = result.cells[static_cast<std::size_t>(c.load / 20) - 1][1];
    EXPECT_EQ(cell.samples, c.count) << c.name;
    // Mean and error are filled in even when a rule brings the suggestion to 0, so the measurement
    // stays visible next to the flag that explains it.
    ASSERT_TRUE(cell.mean_afr && cell.error_pct) << c.name;
    EXPECT_NEAR(*cell.mean_afr, c.afr, 1e-9) << c.name;
    EXPECT_NEAR(*cell.error_pct, (c.afr / 14.0 - 1) * 100, 1e-9) << c.name;
    EXPECT_NEAR(cell.suggest_pct, c.suggest_pct, 1e-9) << c.name;
    EXPECT_EQ(cell.flags, c.flags) << c.name;
  }
}

TEST(FuelLimits, ACellNoSampleReachedIsEmpty) {
  const FuelResult result = correct(repeated(FuelSample{4000, 60, 15.4}, 20));
  // All samples sit on load 60 and 4000 RPM, which is cell (2, 1), so none of their weight gets
  // here.
  const FuelCell& empty = result.cells[0][0];
  EXPECT_EQ(empty.samples, 0u);
  EXPECT_EQ(empty.weight, 0.0);
  EXPECT_FALSE(empty.mean_afr);
  EXPECT_FALSE(empty.error_pct);
  EXPECT_EQ(empty.suggest_pct, 0.0);
  // Zero samples is also below the 20 needed, but an empty cell does not get the "only N samples"
  // flag.
  EXPECT_TRUE(empty.flags.empty());
  // The target is written even though nothing was measured, and the missing mean and error become
  // null while the suggestion stays 0.0.
  EXPECT_EQ(write_json(write_fuel_result(result)["cells"][0][0]),
            R"({"error_pct":null,"flags":[],"mean_afr":null,"samples":0,"suggest_pct":0.0,)"
            R"("target_afr":14.0,"weight":0.0})");
}

// A NaN target spreads into the error of each cell checked here, since a sample's target draws on
// all four corners around it and zero times NaN is still NaN. The error then holds NaN rather than
// being absent, which tells "measured, but no target" from "never reached".
TEST(FuelLimits, ABlankTargetCornerLeavesTheErrorUnknown) {
  Rows target = constant_target(14.0);
  target[1][1] = kNaN;
  struct Case {
    const char* name;
    FuelSample sample;
    std::size_t count;
    std::vector<std::pair<std::size_t, std::size_t>> cells;
    bool too_few;
  };
  const Case cases[] = {
      {"middle of four cells", {3000, 30, 15.0}, 20, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}, false},
      {"middle of four cells, 19 samples", {3000, 30, 15.0}, 19, {{0, 0}, {1, 1}}, true},
      // The blank corner has no weight, yet it is one of the four around.
      {"on the breakpoint beside it", {2000, 20, 15.0}, 20, {{0, 0}}, false},
  };
  for (const Case& c : cases) {
    const FuelResult result = correct(repeated(c.sample, c.count), FuelConfig{}, target);
    const Json written = write_fuel_result(result);
    for (const auto& [r, col] : c.cells) {
      const FuelCell& cell = result.cells[r][col];
      ASSERT_TRUE(cell.mean_afr && cell.error_pct) << c.name;
      // Exact comparison works because shares of 0.25 and 1 and an AFR of 15 add up without
      // rounding in binary.
      EXPECT_EQ(*cell.mean_afr, 15.0) << c.name;
      EXPECT_TRUE(std::isnan(*cell.error_pct)) << c.name;
      EXPECT_TRUE(written["cells"][r][col]["error_pct"].is_null()) << c.name;
      // The sample rule comes before any use of the error, so a short cell gets a plain 0 and its
      // flag. With enough samples the NaN passes into the suggestion, and neither the deadband nor
      // the clamp adds a flag.
      if (c.too_few) {
        EXPECT_EQ(cell.suggest_pct, 0.0) << c.name;
        EXPECT_EQ(cell.flags, std::vector<std::string>{"only 19 samples (need 20)"}) << c.name;
      } else {
        EXPECT_TRUE(std::isnan(cell.suggest_pct)) << c.name;
        EXPECT_TRUE(written["cells"][r][col]["suggest_pct"].is_null()) << c.name;
        EXPECT_TRUE(cell.flags.empty()) << c.name;
      }
    }
  }
}

// ---- Refusals and orientation ------------------------------------------------------

TEST(FuelCorrection, RefusesUnorderedAxesAndMisshapenTargets) {
  const char* const kUnordered = "Axis breakpoints must be strictly increasing";
  struct Case {
    const char* name;
    std::vector<double> rows;
    std::vector<double> cols;
    // Says which axis the rows follow. It also changes which check comes first, as the two "both
    // wrong" cases show.
    bool rows_are_rpm;
    Rows target;
    const char* error;  // nullptr: accepted
  };
  // The shape in the message is rows by columns as the caller passed them, also when the rows are
  // RPM.
  const char* const k2x2 = "Target AFR table is not 2 x 2 like the axes";
  const char* const k3x2 = "Target AFR table is not 3 x 2 like the axes";
  const char* const k2x1 = "Target AFR table is not 2 x 1 like the axes";
  auto grid = [](std::size_t rows, std::size_t cols) { return Rows(rows, Row(cols, 14.0)); };
  // clang-format off
  const Case cases[] = {
      {"repeated row breakpoint",      {20, 40, 40},  {2000, 4000}, false, grid(3, 2), kUnordered},
      {"falling column breakpoints",   {20, 40},      {4000, 2000}, false, grid(2, 2), kUnordered},
      {"blank breakpoint",             {20, kNaN, 60}, {2000},      false, grid(3, 1), kUnordered},
      {"a target row short",           {20, 40},      {2000, 4000}, false, {{14, 14}, {14}}, k2x2},
      {"target rows missing",          {20, 40, 60},  {2000, 4000}, false, grid(2, 2), k3x2},
      {"both wrong, rows follow load", {40, 20},      {2000},       false, grid(1, 1), kUnordered},
      {"both wrong, rows follow RPM",  {4000, 2000},  {20},         true,  grid(1, 1), k2x1},
      {"RPM rows unordered",           {4000, 2000},  {20},         true,  grid(2, 1), kUnordered},
      {"RPM rows, target too wide",    {2000, 4000},  {20},         true,  grid(2, 3), k2x1},
      {"single breakpoints",           {20},          {2000},       false, grid(1, 1), nullptr},
      {"no breakpoints",               {},            {},           true,  grid(0, 0), nullptr},
  };
  // clang-format on
  for (const Case& c : cases) {
    const Result<FuelResult> result = run_fuel_correction(
        {FuelSample{2000, 20, 14}}, c.rows, c.cols, c.rows_are_rpm, c.target, FuelConfig{});
    if (c.error == nullptr) {
      EXPECT_TRUE(result.ok()) << c.name;
    } else {
      // Stops the test here, because the next line reads an error that exists only on refusal.
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.error(), c.error) << c.name;
    }
  }
}

TEST(FuelCorrection, RpmRowsAreCorrectedLoadMajorAndTurnedBack) {
  // The same target in both orientations. It varies along both axes by different steps, so mixing
  // up rows and columns would change the errors instead of going unnoticed.
  Rows load_major(kLoad.size(), Row(kRpm.size()));
  Rows rpm_major(kRpm.size(), Row(kLoad.size()));
  for (std::size_t l = 0; l < kLoad.size(); ++l) {
    for (std::size_t r = 0; r < kRpm.size(); ++r) {
      load_major[l][r] = rpm_major[r][l] = 13.0 + 0.1 * static_cast<double>(l) + 0.5 * r;
    }
  }
  std::vector<FuelSample> samples;
  // Five loads by three RPMs by 30 repeats make 450 samples. Load 130 is past the last breakpoint,
  // so 3 * 30 = 90 fall outside and 360 are used.
  for (double load : {25.0, 60.0, 80.0, 90.0, 130.0}) {
    for (double rpm : {2000.0, 3100.0, 6000.0}) {
      const auto more = repeated(FuelSample{rpm, load, 16.0 - load / 10.0}, 30);
      samples.insert(samples.end(), more.begin(), more.end());
    }
  }
  const Result<FuelResult> turned =
      run_fuel_correction(samples, kRpm, kLoad, true, rpm_major, FuelConfig{});
  const Result<FuelResult> direct =
      run_fuel_correction(samples, kLoad, kRpm, false, load_major, FuelConfig{});
  ASSERT_TRUE(turned.ok() && direct.ok());
  EXPECT_EQ(turned.value().rows, kRpm.size());
  EXPECT_EQ(turned.value().cols, kLoad.size());
  EXPECT_EQ(turned.value().used_samples, 360u);
  EXPECT_EQ(turned.value().outside_axes, 90u);
  EXPECT_EQ(turned.value().used_samples, direct.value().used_samples);
  const Json a = write_fuel_result(turned.value());
  const Json b = write_fuel_result(direct.value());
  for (std::size_t r = 0; r < kRpm.size(); ++r) {
    for (std::size_t l = 0; l < kLoad.size(); ++l) {
      // Comparing the written cells covers all their JSON fields at once, flags included.
      EXPECT_EQ(a["cells"][r][l], b["cells"][l][r]) << r << "," << l;
    }
  }
  // Leaning is blocked by the load of the column once turned.
  EXPECT_EQ(turned.value().cells[0][3].flags.back(), "leaning blocked at load >= 80");
}

// ---- What a change says ------------------------------------------------------------

TEST(FuelSuggestions, ScaleEveryCellByItsSuggestion) {
  FuelResult result;
  result.cells = {
      {make_cell(20, 15.0, 14, 8, 8), make_cell(20, 13.0, 14, -5, -5)},
      {make_cell(0, std::nullopt, 14, std::nullopt, 0), make_cell(20, 15.0, kNaN, kNaN, kNaN)}};
  // Each value is multiplied by 1 + suggestion / 100: 100 becomes 108 and 50 becomes 47.5. A
  // suggestion of 0 leaves 40 exactly as it was, and a NaN suggestion gives NaN rather than
  // keeping the old 30.
  const Rows proposed = apply_fuel_suggestions({{100, 50}, {40, 30}}, result);
  EXPECT_DOUBLE_EQ(proposed[0][0], 108.0);
  EXPECT_DOUBLE_EQ(proposed[0][1], 47.5);
  EXPECT_EQ(proposed[1][0], 40.0);
  EXPECT_TRUE(std::isnan(proposed[1][1]));
}

TEST(FuelSuggestions, ReasonTexts) {
  // The leading percentage is the suggestion, not the error: the third case has an error of 10.75
  // but starts with +8.0%. Flags follow a semicolon, joined by commas. A missing mean prints as
  // 0.00, and the target of 12.25, an exact tie at one decimal, prints as 12.2.
  const std::pair<FuelCell, const char*> cases[] = {
      {make_cell(20, 14.7, 14, 5, 5), "+5.0% from 20 samples (AFR 14.70 vs target 14.0)"},
      {make_cell(25, 13.58, 14, -3, -3), "-3.0% from 25 samples (AFR 13.58 vs target 14.0)"},
      {make_cell(20, 15.4321, 14, 10.75, 8, {"clamped from +10.8% to +8.0%"}),
       "+8.0% from 20 samples (AFR 15.43 vs target 14.0); clamped from +10.8% to +8.0%"},
      {make_cell(20, 12.32, 14, -12, 0,
                 {"clamped from -12.0% to -8.0%", "leaning blocked at load >= 80"}),
       "+0.0% from 20 samples (AFR 12.32 vs target 14.0); clamped from -12.0% to -8.0%, "
       "leaning blocked at load >= 80"},
      {make_cell(0, std::nullopt, 12.25, std::nullopt, 0),
       "+0.0% from 0 samples (AFR 0.00 vs target 12.2)"},
  };
  for (const auto& [cell, reason] : cases) {
    EXPECT_EQ(fuel_change_reason(one_cell_result(cell), 0, 0), reason);
  }
}

TEST(FuelSuggestions, MetaRoundsHalvesAwayFromZero) {
  // 14.125 and -2.25 are exact in binary, so they are true ties. Rounding away from zero gives
  // 14.13 and -2.3, where rounding to even would give 14.12 and -2.2. The reason text treats ties
  // differently, so the two can differ in the last digit.
  const FuelResult plain = one_cell_result(make_cell(25, 14.125, 14.05, -2.25, -2.25));
  const ChangeMeta meta = fuel_change_meta(plain, FuelConfig{}, 0, 0);
  EXPECT_EQ(meta.samples, 25u);
  EXPECT_EQ(meta.afr_measured, 14.13);
  EXPECT_EQ(meta.afr_target, 14.05);
  EXPECT_EQ(meta.afr_error_pct, -2.3);
  // No clamp flag means no limit, and a fuel change leaves the ETV and ignition fields unset.
  EXPECT_FALSE(meta.limit);
  EXPECT_FALSE(meta.etv_reason);
  EXPECT_FALSE(meta.ign_source);
  EXPECT_FALSE(meta.ign_base);

  // With no samples the measured AFR and error stay absent rather than becoming 0, unlike the 0.00
  // in the reason text, while the target is still reported.
  const FuelResult empty = one_cell_result(make_cell(0, std::nullopt, 14, std::nullopt, 0));
  const ChangeMeta none = fuel_change_meta(empty, FuelConfig{}, 0, 0);
  EXPECT_EQ(none.samples, 0u);
  EXPECT_FALSE(none.afr_measured);
  EXPECT_EQ(none.afr_target, 14.0);
  EXPECT_FALSE(none.afr_error_pct);
}

TEST(FuelSuggestions, MetaNamesTheCapOfAClampedCell) {
  const FuelResult clamped =
      one_cell_result(make_cell(20, 15.505, 14, 10.75, 8, {"clamped from +10.8% to +8.0%"}));
  const FuelResult blocked =
      one_cell_result(make_cell(20, 13.58, 14, -3, 0, {"leaning blocked at load >= 80"}));
  // Pairs of configured limit and reported cap, the smaller of the limit and 8. The value follows
  // the config and not the flag's text: the cell's flag says +8.0% throughout, yet a limit of 5
  // reports 5.
  const std::pair<double, double> caps[] = {{12, 8}, {8, 8}, {5, 5}};
  for (const auto& [max_pct, value] : caps) {
    const ChangeMeta meta = fuel_change_meta(clamped, FuelConfig{max_pct, 20, 80, 0.5}, 0, 0);
    ASSERT_TRUE(meta.limit) << max_pct;
    EXPECT_EQ(meta.limit->kind, "max_pct_per_pass");
    EXPECT_EQ(meta.limit->value, value) << max_pct;
    EXPECT_EQ(meta.limit->unit, "pct");
    // The reported error is the one before clamping, 10.75 rounded to one decimal, not the 8 that
    // was suggested.
    EXPECT_EQ(meta.afr_error_pct, 10.8);
  }
  // Blocked leaning also brings the suggestion to 0, but it is not a clamp, so no limit is named.
  EXPECT_FALSE(fuel_change_meta(blocked, FuelConfig{}, 0, 0).limit);
}

TEST(FuelResultJson, CellsWithNullForNoneAndNonFinite) {
  FuelResult result;
  result.rows = 1;
  result.cols = 3;
  result.used_samples = 40;
  result.outside_axes = 3;
  // The last cell mixes absent values with NaN ones; both must come out as null, since JSON has no
  // NaN.
  result.cells = {{make_cell(20, 14.7, 14, 5, 5),
                   make_cell(20, 15.505, 14, 10.75, 8, {"clamped from +10.8% to +8.0%"}),
                   make_cell(0, std::nullopt, kNaN, std::nullopt, kNaN)}};
  // Comparing the whole text also fixes the alphabetical key order and the trailing ".0" on whole
  // doubles. Numbers keep their precision here: 10.75 and 15.505 are not rounded as they are in
  // the meta.
  EXPECT_EQ(write_json(write_fuel_result(result)),
            R"({"cells":[[)"
            R"({"error_pct":5.0,"flags":[],"mean_afr":14.7,"samples":20,"suggest_pct":5.0,)"
            R"("target_afr":14.0,"weight":20.0},)"
            R"({"error_pct":10.75,"flags":["clamped from +10.8% to +8.0%"],"mean_afr":15.505,)"
            R"("samples":20,"suggest_pct":8.0,"target_afr":14.0,"weight":20.0},)"
            R"({"error_pct":null,"flags":[],"mean_afr":null,"samples":0,"suggest_pct":null,)"
            R"("target_afr":null,"weight":0.0}]],)"
            R"("cols":3,"outside_axes":3,"rows":1,"used_samples":40})");
  // The nulls are already in the Json value, so code that reads it without turning it into text
  // sees them too.
  const Json blank = write_fuel_result(result)["cells"][0][2];
  EXPECT_TRUE(blank["target_afr"].is_null());
  EXPECT_TRUE(blank["suggest_pct"].is_null());
}

}  // namespace
}  // namespace gearloom
