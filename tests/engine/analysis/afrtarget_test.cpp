// The Target-AFR suggestion: zones and zone targets, the full-throttle
// target, limits, smoothing, the per-run step, the settings record, the
// reason texts, and the "afr_target.suggest" operation end to end.
#include "engine/analysis/afrtarget.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/engine/engine_fixture.h"

namespace gearloom::testing {
namespace {

using Tweak = std::function<void(AfrTargetConfig&)>;

// Checks suggest_afr_targets on tables small enough to work out by hand, then the config reader,
// the reason text and the stored operation. one_cell isolates the zone, limit and step rules
// because a single cell has no neighbours to average with, and tweaked supplies a config that
// departs from the defaults where a case says so. The operation tests paste a table into the
// fixture's engine state first and then run the suggestion on its slot.
AfrTargetConfig tweaked(const Tweak& tweak) {
  AfrTargetConfig config;
  if (tweak) tweak(config);
  return config;
}

// The suggestion for a table of one cell (never smoothed).
AfrTargetSuggestion one_cell(double rpm, double load, double value, AfrLoadAxis axis,
                             const AfrTargetConfig& config = {}) {
  Result<AfrTargetSuggestion> s = suggest_afr_targets({{value}}, {rpm}, {load}, axis, config);
  // A fatal ASSERT cannot be used in a function that returns a value, so a refusal is recorded
  // here and the caller gets an empty suggestion, whose grids must not be indexed.
  EXPECT_TRUE(s.ok()) << s.error();
  return s.ok() ? s.value() : AfrTargetSuggestion{};
}

// ---- Zones and targets ------------------------------------------------------

TEST(AfrTargetZones, EachCellGetsItsZoneAndTargetWithDefaults) {
  // `desired` is the target after the richest and lean limits but before the per-run step. A wot
  // cell at 13.5 therefore lists 13.0, although one run would move it just to 13.3.
  struct Case {
    AfrLoadAxis axis;
    double rpm, load, value;
    AfrZone zone;
    double desired;
  };
  const AfrLoadAxis iap = AfrLoadAxis::iap, tps = AfrLoadAxis::tps;
  // The transition target runs in a straight line from 14.7 at 60 kPa to 13.0 at 94 kPa and stays
  // there above: 70 kPa is 10/34 of the way, so 14.7 - 0.5 = 14.2. The idle zone goes by rpm and
  // wins over load, so 1100 rpm at 100 kPa is idle, not transition. Its upper end is open: 1999.5
  // is idle, 2000 is not.
  const Case cases[] = {
      {iap, 10000, 100, 13.5, AfrZone::wot, 13.0},
      {iap, 12500, 100, 13.5, AfrZone::wot, 12.8},  // hot target from 12000 rpm
      {iap, 6000, 94, 13.5, AfrZone::wot, 13.0},    // both bounds included
      {iap, 3000, 50, 14.0, AfrZone::cruise, 14.7},
      {iap, 2500, 60, 14.0, AfrZone::cruise, 14.7},  // cruise band ends included
      {iap, 7000, 60, 14.0, AfrZone::cruise, 14.7},
      {iap, 1100, 100, 11.0, AfrZone::idle, 11.0},  // idle keeps even a too-rich value
      {iap, 1999.5, 50, 15.0, AfrZone::idle, 15.0},
      {iap, 7500, 50, 13.5, AfrZone::other, 13.5},  // above the cruise band
      {iap, 7500, 50, 12.0, AfrZone::other, 12.5},  // richest bound still applies
      {iap, 2000, 30, 14.0, AfrZone::other, 14.0},  // below the cruise band
      {iap, 5000, 70, 14.0, AfrZone::transition, 14.7 + (10.0 / 34.0) * (13.0 - 14.7)},
      {iap, 5000, 80, 14.0, AfrZone::transition, 13.2},   // 13.7, then the lean limit
      {iap, 5000, 100, 14.0, AfrZone::transition, 13.0},  // full load below wot_min_rpm
      {iap, 9000, 61, 14.0, AfrZone::transition, 14.7 + (1.0 / 34.0) * (13.0 - 14.7)},
      {iap, 9000, 85, 14.5, AfrZone::transition, 13.2},
      {tps, 8000, 95, 14.0, AfrZone::wot, 13.0},
      {tps, 12500, 90, 14.0, AfrZone::wot, 12.8},
      {tps, 5000, 95, 14.0, AfrZone::other, 14.0},  // below wot_min_rpm
      {tps, 3000, 50, 14.0, AfrZone::other, 14.0},  // a TPS table has no cruise cells
      {tps, 8000, 85, 14.5, AfrZone::other, 14.5},  // and no lean limit
      {tps, 1500, 95, 12.0, AfrZone::idle, 12.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt_num(c.rpm) + " rpm, load " + fmt_num(c.load));
    const AfrTargetSuggestion s = one_cell(c.rpm, c.load, c.value, c.axis);
    ASSERT_EQ(s.zones.size(), 1u);
    EXPECT_EQ(s.zones[0][0], c.zone);
    EXPECT_NEAR(s.desired[0][0], c.desired, 1e-12);
    // An idle cell is left alone even below the richest bound: 11.0 stays 11.0, where an other
    // cell at 12.0 is sent toward 12.5.
    if (c.zone == AfrZone::idle) {
      EXPECT_EQ(s.proposed[0][0], c.value);
    }
  }
}

TEST(AfrTargetZones, FullThrottleTargetComesFromTheRidersChoiceOrTheDefault) {
  struct Case {
    const char* name;
    Tweak tweak;
    double wot_target;
    const char* source;
    double hot_cell;        // desired at 12500 rpm, 100 kPa
    // The ramp ends at wot_default, not at the chosen target: a choice clamped to 13.2 still
    // leaves 13.0 here, while a wot_default of 13.1 moves it to 13.1.
    double transition_end;  // desired at 5000 rpm, 94 kPa
  };
  const char* kDefault = "default 13.0 (no A/B data yet)";
  const Case cases[] = {
      {"defaults", nullptr, 13.0, kDefault, 12.8, 13.0},
      {"choice above wot_max", [](auto& c) { c.wot_choice = 13.4; }, 13.2, "torque A/B", 12.8,
       13.0},
      {"choice below wot_min", [](auto& c) { c.wot_choice = 12.0; }, 12.8, "torque A/B", 12.8,
       13.0},
      {"other default, same words", [](auto& c) { c.wot_default = 13.1; }, 13.1, kDefault, 12.8,
       13.1},
      {"hot target never leaner than the run's",
       [](auto& c) {
         // Both settings are needed to reach the cap: the default hot target of 12.8 is already
         // richer than 12.9, so it would hide the rule.
         c.wot_choice = 12.9;
         c.wot_hot_afr = 13.1;
       },
       12.9, "torque A/B", 12.9, 13.0},
      {"hot target never richer than wot_min", [](auto& c) { c.wot_hot_afr = 12.0; }, 13.0,
       kDefault, 12.8, 13.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AfrTargetConfig config = tweaked(c.tweak);
    const AfrTargetSuggestion hot = one_cell(12500, 100, 13.5, AfrLoadAxis::iap, config);
    EXPECT_EQ(hot.wot_target, c.wot_target);
    EXPECT_EQ(hot.wot_source, c.source);
    EXPECT_NEAR(hot.desired[0][0], c.hot_cell, 1e-12);
    const AfrTargetSuggestion below = one_cell(5000, 94, 13.5, AfrLoadAxis::iap, config);
    EXPECT_EQ(below.zones[0][0], AfrZone::transition);
    EXPECT_NEAR(below.desired[0][0], c.transition_end, 1e-12);
  }
}

TEST(AfrTargetZones, NotesHoldTheClosedLoopWarning) {
  const AfrTargetSuggestion s = one_cell(3000, 50, 14.7, AfrLoadAxis::iap);
  EXPECT_EQ(s.notes, std::vector<std::string>{
                         "The SC82 may run closed-loop O2 at cruise; 14.7 targets there may be "
                         "ignored by the ECU (unverified)."});
}

// ---- Step and rounding --------------------------------------------------------

TEST(AfrTargetStep, EachCellMovesAtMostOneStepInHundredths) {
  // A cruise cell heads for cruise_afr; cruise_min is lowered out of the way.
  struct Case {
    double value, desired, step;
    double proposed;
    std::uint64_t changed, limited;
  };
  // A cell moves toward `desired` by at most `step`, and the result is rounded to hundredths
  // unless that would carry it past the step: 14.007 + 0.2 is 14.207, and 14.21 would be a move of
  // 0.203, so it stays unrounded. `limited` counts cells whose distance exceeds the step, moved or
  // not: with step 0 the cell at 14.5 is limited yet unchanged.
  const Case cases[] = {
      {14.0, 14.7, 0.2, 14.2, 1, 1},
      {14.6, 14.7, 0.2, 14.7, 1, 0},
      {15.5, 14.7, 0.2, 15.3, 1, 1},
      {14.6, 14.7, 0.1, 14.7, 1, 0},      // exactly one step is not step-limited
      {14.2, 14.4, 0.2, 14.4, 1, 0},      // nor is one whose difference rounds above it
      {14.698, 14.7, 0.2, 14.698, 0, 0},  // under 0.005: no change
      {14.007, 14.7, 0.2, 14.207, 1, 1},  // rounding to 14.21 would pass the step
      {14.5, 14.7, 0.0, 14.5, 0, 1},
      {14.0, 14.7, 0.5, 14.5, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt_num(c.value) + " toward " + fmt_num(c.desired) + " step " + fmt_num(c.step));
    const AfrTargetConfig config = tweaked([&](AfrTargetConfig& k) {
      k.cruise_min = 10.0;
      k.cruise_afr = c.desired;
      k.step = c.step;
    });
    const AfrTargetSuggestion s = one_cell(3000, 50, c.value, AfrLoadAxis::iap, config);
    EXPECT_NEAR(s.proposed[0][0], c.proposed, 1e-12);
    EXPECT_EQ(s.cells_changed, c.changed);
    EXPECT_EQ(s.cells_step_limited, c.limited);
  }
}

// An other cell has no target of its own; it keeps its value unless that is below `richest`. Here
// 12.0 is 0.5 short of 12.5, so one run gives 12.2 and the cell counts as both changed and
// step-limited.
TEST(AfrTargetStep, OtherCellBelowTheRichestBoundMovesOneStep) {
  const AfrTargetSuggestion s = one_cell(7500, 50, 12.0, AfrLoadAxis::iap);
  EXPECT_EQ(s.zones[0][0], AfrZone::other);
  EXPECT_EQ(s.desired[0][0], 12.5);
  EXPECT_EQ(s.proposed[0][0], 12.2);
  EXPECT_EQ(s.cells_changed, 1u);
  EXPECT_EQ(s.cells_step_limited, 1u);
}

// ---- Smoothing ------------------------------------------------------------------

TEST(AfrTargetSmoothing, OnePassMovesOnlyZoneCellsOfTablesAtLeastThreeByThree) {
  // Rows: idle, then two rows of cruise / transition / transition-or-wot.
  const std::vector<double> rpm = {1500, 5000, 7000};
  const std::vector<double> load = {40, 80, 100};
  const Rows values(3, Row(3, 13.5));
  AfrTargetConfig config;
  config.no_lean_kpa = 200;  // keep the lean limit out of the way

  Result<AfrTargetSuggestion> smoothed =
      suggest_afr_targets(values, rpm, load, AfrLoadAxis::iap, config);
  ASSERT_TRUE(smoothed.ok()) << smoothed.error();
  // The mean weights the cell 4, its side neighbours 2 and its corners 1, leaves out places beyond
  // the table's edge and uses the values from before the pass. For (5000, 100) that is (4 * 13.0 +
  // 2 * (13.5 + 13.0 + 13.7) + 13.5 + 13.7) / 12 = 13.3; for (5000, 80) it is 219.3 / 16 =
  // 13.70625. The cell then goes half of the way. Pinned idle cells still count in the means, here
  // as 13.5.
  const Rows& d = smoothed.value().desired;
  for (double v : d[0]) EXPECT_EQ(v, 13.5);  // idle cells are pinned
  // (5000, 100) from 13.0 halfway to its neighbourhood mean 13.3.
  EXPECT_NEAR(d[1][2], 13.15, 1e-9);
  // (5000, 80): mean 13.70625 of 13.7 and its neighbours.
  EXPECT_NEAR(d[1][1], 13.703125, 1e-9);

  config.smooth = false;
  Result<AfrTargetSuggestion> plain =
      suggest_afr_targets(values, rpm, load, AfrLoadAxis::iap, config);
  ASSERT_TRUE(plain.ok());
  EXPECT_NEAR(plain.value().desired[1][2], 13.0, 1e-12);

  // Smoothing is on again, so the next two tables stay at the raw 13.0 because of their size: one
  // has two rows, the other two columns.
  config.smooth = true;
  Result<AfrTargetSuggestion> two_rows =
      suggest_afr_targets(Rows(2, Row(3, 13.5)), {1500, 5000}, load, AfrLoadAxis::iap, config);
  ASSERT_TRUE(two_rows.ok());
  EXPECT_NEAR(two_rows.value().desired[1][2], 13.0, 1e-12);
  Result<AfrTargetSuggestion> two_cols =
      suggest_afr_targets(Rows(3, Row(2, 13.5)), rpm, {80, 100}, AfrLoadAxis::iap, config);
  ASSERT_TRUE(two_cols.ok());
  EXPECT_NEAR(two_cols.value().desired[1][1], 13.0, 1e-12);
}

TEST(AfrTargetSmoothing, OtherCellsArePinned) {
  // Above the cruise band at light load every cell is Other.
  Rows values(3, Row(3, 13.0));
  // This cell stands out from its eight neighbours: a weighted mean would be (4 * 14.0 + 12 *
  // 13.0) / 16 = 13.25, so smoothing it would show at once.
  values[1][1] = 14.0;
  Result<AfrTargetSuggestion> s =
      suggest_afr_targets(values, {8000, 9000, 10000}, {40, 50, 60}, AfrLoadAxis::iap, {});
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s.value().zones[1][1], AfrZone::other);
  EXPECT_EQ(s.value().desired, values);
  EXPECT_EQ(s.value().cells_changed, 0u);
}

TEST(AfrTargetSmoothing, MoveIsCappedAtThreeTenths) {
  // A transition cell at 13.0 between cruise cells at 16: the mean pulls hard.
  AfrTargetConfig config;
  config.cruise_afr = 16.0;
  config.cruise_min = 10.0;
  // With cruise ending at 93 kPa the whole ramp lies within 1 kPa, so the centre cell at 94 kPa is
  // already at 13.0 beside a cruise cell at 16.0.
  config.cruise_kpa = 93.0;
  config.no_lean_kpa = 200;
  const Rows values(3, Row(3, 14.0));
  Result<AfrTargetSuggestion> s =
      suggest_afr_targets(values, {3000, 4000, 5000}, {50, 94, 95}, AfrLoadAxis::iap, config);
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s.value().zones[1][1], AfrZone::transition);
  // The weighted mean is 220 / 16 = 13.75, and half of the way there would be a move of 0.375. The
  // cap cuts this to 0.3, hence 13.3 and not 13.375.
  EXPECT_NEAR(s.value().desired[1][1], 13.3, 1e-9);
}

// ---- Refusals ---------------------------------------------------------------------

TEST(AfrTargetRefusals, ContradictorySettingsNameTheSetting) {
  struct Case {
    const char* name;
    double rpm, load;
    Tweak tweak;
    const char* error;  // nullptr: accepted
  };
  // Some settings are checked just when a cell uses them. cruise_afr 14 is refused at 3000 rpm and
  // 50 kPa, a cruise cell, but accepted at 9000 rpm; step -0.1 is refused at 9000 rpm but accepted
  // at 1000 rpm, where the idle cell does not move. The wot bounds are compared even when the one
  // cell is idle.
  const Case cases[] = {
      {"wot_max below wot_min, even on an idle table", 1000, 50, [](auto& c) { c.wot_max = 12.5; },
       "Target AFR settings: wot_max 12.5 must not be below wot_min 12.8"},
      {"cruise_afr below cruise_min on a cruise cell", 3000, 50,
       [](auto& c) { c.cruise_afr = 14.0; },
       "Target AFR settings: cruise_afr 14 must not be below cruise_min 14.2"},
      {"cruise_afr below cruise_min without a cruise cell", 9000, 50,
       [](auto& c) { c.cruise_afr = 14.0; }, nullptr},
      {"negative step outside idle", 9000, 50, [](auto& c) { c.step = -0.1; },
       "Target AFR settings: step -0.1 must not be negative"},
      {"negative step on an idle table", 1000, 50, [](auto& c) { c.step = -0.1; }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<AfrTargetSuggestion> s =
        suggest_afr_targets({{13.5}}, {c.rpm}, {c.load}, AfrLoadAxis::iap, tweaked(c.tweak));
    if (c.error == nullptr) {
      EXPECT_TRUE(s.ok()) << s.error();
    } else {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error(), c.error);
    }
  }
}

TEST(AfrTargetRefusals, TableMustBeRectangularAndCoveredByItsAxes) {
  struct Case {
    Rows values;
    std::vector<double> rpm, load;
    const char* error;
  };
  // In the first case the axes fit the first row, so the uneven rows are the sole fault; the
  // message counts rows from one, so index 1 is Row 2. The other two each leave one axis a
  // breakpoint short.
  const Case cases[] = {
      {{{13.0, 13.0}, {13.0}},
       {3000, 4000},
       {50, 60},
       "Row 2 of this Target AFR table has 1 cells, not 2 like the first"},
      {{{13.0}, {13.0}},
       {3000},
       {50},
       "This Target AFR table has 2 rows but only 1 RPM breakpoints"},
      {{{13.0, 13.0}},
       {3000},
       {50},
       "This Target AFR table has 2 columns but only 1 load breakpoints"},
  };
  for (const Case& c : cases) {
    Result<AfrTargetSuggestion> s =
        suggest_afr_targets(c.values, c.rpm, c.load, AfrLoadAxis::iap, AfrTargetConfig{});
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), c.error);
  }
  EXPECT_TRUE(suggest_afr_targets({}, {}, {}, AfrLoadAxis::iap, AfrTargetConfig{}).ok());
}

// ---- The settings record ------------------------------------------------------------

Json full_config_object() {
  // Values such as step 0.3 against a default of 0.2 and wot_default 13.1 against 13.0 make a
  // silent fall back to the defaults visible. `unknown` is there because extra keys must not spoil
  // the record.
  return Json{{"wot_default", 13.1},  {"wot_min", 12.7},     {"wot_max", 13.3},
              {"wot_hot_rpm", 11000}, {"wot_hot_afr", 12.9}, {"wot_kpa", 95},
              {"wot_tps", 85},        {"wot_min_rpm", 5500}, {"cruise_afr", 14.5},
              {"cruise_min", 14.0},   {"cruise_kpa", 55},    {"cruise_rpm", {3000, 6500}},
              {"idle_rpm", 1800},     {"no_lean_kpa", 85},   {"no_lean_afr", 13.0},
              {"richest", 12.4},      {"step", 0.3},         {"wot_choice", 13.0},
              {"smooth", false},      {"unknown", "ignored"}};
}

// Position takes the place of names: the 19 entries follow the field order of the object form,
// with the cruise band as one nested pair at index 11, a null choice at 17 and `smooth` at 18.
Json full_config_array() {
  return Json::array({13.1, 12.7, 13.3, 11000, 12.9, 95, 85, 5500, 14.5, 14.0, 55,
                      Json::array({3000, 6500}), 1800, 85, 13.0, 12.4, 0.3, nullptr, false});
}

TEST(AfrTargetConfigReader, ReadsAWholeObjectOrArray) {
  const Json object_form = full_config_object();
  const std::optional<AfrTargetConfig> object = read_afr_target_config(&object_form);
  ASSERT_TRUE(object.has_value());
  EXPECT_EQ(object->wot_default, 13.1);
  EXPECT_EQ(object->wot_hot_rpm, 11000.0);
  EXPECT_EQ(object->cruise_rpm, (std::array<double, 2>{3000, 6500}));
  EXPECT_EQ(object->idle_rpm, 1800.0);
  EXPECT_EQ(object->step, 0.3);
  EXPECT_EQ(object->wot_choice, 13.0);
  EXPECT_FALSE(object->smooth);

  const Json array_form = full_config_array();
  const std::optional<AfrTargetConfig> array = read_afr_target_config(&array_form);
  ASSERT_TRUE(array.has_value());
  EXPECT_EQ(array->richest, 12.4);
  EXPECT_EQ(array->no_lean_afr, 13.0);
  EXPECT_EQ(array->wot_choice, std::nullopt);

  // wot_choice may be left out and then reads as no choice, just as null does in the array;
  // dropping `smooth` or `cruise_rpm` costs the whole record.
  Json without_choice = full_config_object();
  without_choice.erase("wot_choice");
  const std::optional<AfrTargetConfig> no_choice = read_afr_target_config(&without_choice);
  ASSERT_TRUE(no_choice.has_value());
  EXPECT_EQ(no_choice->wot_choice, std::nullopt);
}

// One fault discards the whole record; the readable fields are not merged with defaults. A lone
// step of 0.5 therefore gives no config at all, and the caller decides what to use instead.
TEST(AfrTargetConfigReader, AnyFaultGivesNone) {
  struct Case {
    const char* name;
    std::function<Json()> make;
  };
  auto with = [](const char* key, Json value) {
    return [key, value] {
      Json config = full_config_object();
      config[key] = value;
      return config;
    };
  };
  auto without = [](const char* key) {
    return [key] {
      Json config = full_config_object();
      config.erase(key);
      return config;
    };
  };
  // A discarded JSON value is how these cases express a field given twice. It fails for wot_choice
  // too, so that field's tolerance of null and absence does not extend to it. Each entry builds
  // its own config, so one case cannot alter the next.
  const Case cases[] = {
      {"null", [] { return Json(nullptr); }},
      {"a number", [] { return Json(13.0); }},
      {"one field only",
       [] {
         return Json{{"step", 0.5}};
       }},
      {"missing smooth", without("smooth")},
      {"missing cruise_rpm", without("cruise_rpm")},
      {"text number", with("step", "0.2")},
      {"cruise_rpm of three", with("cruise_rpm", Json::array({1, 2, 3}))},
      {"cruise_rpm a number", with("cruise_rpm", 2500)},
      {"cruise_rpm with a text", with("cruise_rpm", Json::array({2500, "7000"}))},
      {"smooth as 1", with("smooth", 1)},
      {"wot_choice a text", with("wot_choice", "13")},
      {"wot_choice given twice", with("wot_choice", Json(Json::value_t::discarded))},
      {"step given twice", with("step", Json(Json::value_t::discarded))},
      {"array of 18",
       [] {
         Json a = full_config_array();
         a.erase(a.size() - 1);
         return a;
       }},
      {"array with a wrong type",
       [] {
         Json a = full_config_array();
         a[18] = "yes";
         return a;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json value = c.make();
    EXPECT_FALSE(read_afr_target_config(&value).has_value());
  }
  EXPECT_FALSE(read_afr_target_config(nullptr).has_value());
}

// ---- Reason texts -------------------------------------------------------------------

TEST(AfrTargetReason, NamesZoneDesiredValueAndStep) {
  struct Case {
    AfrZone zone;
    double desired, step;
    const char* text;
  };
  // Desired gets two decimals and the step one, rounded from the stored binary value with exact
  // ties going to the even digit. 0.25 is a tie and becomes 0.2, and 13.125 becomes 13.12; 0.05 is
  // stored slightly high and gives 0.1, while 0.15 is stored slightly low and also gives 0.1.
  const Case cases[] = {
      {AfrZone::wot, 12.8, 0.2, "Wot zone: toward 12.80 (\u00b10.2 per pass)"},
      {AfrZone::cruise, 14.7, 0.2, "Cruise zone: toward 14.70 (\u00b10.2 per pass)"},
      {AfrZone::transition, 13.0, 0.25, "Transition zone: toward 13.00 (\u00b10.2 per pass)"},
      {AfrZone::other, 12.5, 0.05, "Other zone: toward 12.50 (\u00b10.1 per pass)"},
      {AfrZone::other, 12.5, 0.15, "Other zone: toward 12.50 (\u00b10.1 per pass)"},
      {AfrZone::other, 12.5, 0.04, "Other zone: toward 12.50 (\u00b10.0 per pass)"},
      {AfrZone::idle, 13.125, 5.0, "Idle zone: toward 13.12 (\u00b15.0 per pass)"},
  };
  for (const Case& c : cases) {
    const AfrZoneGrid zones = {{AfrZone::other, c.zone}};
    const Rows desired = {{0.0, c.desired}};
    EXPECT_EQ(afr_target_change_reason({zones, desired, c.step}, 0, 1), c.text);
  }
}

TEST(AfrTargetReason, ZoneNamesByCode) {
  const char* display[] = {"Idle", "Wot", "Cruise", "Transition", "Other"};
  const char* keys[] = {"idle", "wot", "cruise", "transition", "other"};
  for (std::uint8_t code = 0; code < 5; ++code) {
    EXPECT_STREQ(afr_zone_display_name(static_cast<AfrZone>(code)), display[code]);
    EXPECT_STREQ(afr_zone_key(static_cast<AfrZone>(code)), keys[code]);
  }
}

// ---- The operation --------------------------------------------------------------------

constexpr const char* kIapSlot = "unknown/target_afr_iap/-";
// A slot key reads variant/table/instance. No variant is set in these tests, which gives
// `unknown`, and a null instance is written as `-`.
constexpr const char* kTpsSlot = "unknown/target_afr_tps/-";

// A labeled table with the given values, each written with one decimal.
std::string labeled_values(const std::vector<double>& rpm, const std::vector<double>& load,
                           const Rows& values) {
  std::string text = "RPM";
  for (double l : load) text += "\t" + fmt_num(l);
  text += "\r\n";
  for (std::size_t r = 0; r < rpm.size(); ++r) {
    text += fmt_num(rpm[r]);
    for (double v : values[r]) text += "\t" + fmt_fixed(v, 1);
    text += "\r\n";
  }
  return text;
}

class AfrTargetOp : public EngineTest {
 public:
  void paste(const char* table_id, const std::string& text, const Json& instance = nullptr) {
    const Json args = {{"table_id", table_id}, {"text", text}, {"instance", instance}};
    EXPECT_EQ(ok("table.paste", args)["accepted"], true);
  }

  // Rows idle / cruise+transition / other+wot / other+wot / other+hot wot.
  void paste_iap() {
    paste("target_afr_iap",
          labeled_values({1100, 3000, 7500, 10000, 12500}, {50, 100},
                         {{13.0, 13.0}, {14.0, 13.0}, {12.0, 13.0}, {13.5, 13.5}, {13.5, 13.0}}));
  }
};

TEST_F(AfrTargetOp, ProposesOneStepPerCellAsAnApprovalSet) {
  paste_iap();
  // Taken after the paste and right before the run, because the set's id is built from the
  // counter's value at that moment.
  const std::uint64_t number = state.next_id;
  const Json reply = ok("afr_target.suggest", {{"slot", kIapSlot}});
  const std::string id = "afrt-" + fmt_uint(number);

  const Json& result = reply["result"];
  // The four moving cells are 0.7, 0.5, 0.5 and 0.2 away from their targets. The last is exactly
  // one step, so it arrives and is not counted as limited, which leaves three.
  EXPECT_EQ(result["cells_changed"], 4);
  EXPECT_EQ(result["cells_step_limited"], 3);
  EXPECT_EQ(result["wot_target"], 13.0);
  EXPECT_EQ(result["wot_source"], "default 13.0 (no A/B data yet)");
  EXPECT_EQ(result["zones"], Json::parse(R"([["idle","idle"],["cruise","transition"],
      ["other","wot"],["other","wot"],["other","wot"]])"));
  // Two load columns are too few for smoothing, so these are the plain zone targets.
  EXPECT_EQ(result["desired"],
            Json::parse("[[13.0,13.0],[14.7,13.0],[12.5,13.0],[13.5,13.0],[13.5,12.8]]"));
  EXPECT_EQ(result["notes"].size(), 1u);

  const Json& approval = reply["approval"];
  EXPECT_EQ(approval["id"], id);
  EXPECT_EQ(approval["slot"], kIapSlot);
  EXPECT_EQ(approval["kind"], "target_afr");
  EXPECT_EQ(approval["source"], "afr_target");
  EXPECT_EQ(approval["decimals"], 1);
  struct Expected {
    int row, col;
    double old, proposed;
    const char* reason;
  };
  const Expected changes[] = {
      {1, 0, 14.0, 14.2, "Cruise zone: toward 14.70 (\u00b10.2 per pass)"},
      {2, 0, 12.0, 12.2, "Other zone: toward 12.50 (\u00b10.2 per pass)"},
      {3, 1, 13.5, 13.3, "Wot zone: toward 13.00 (\u00b10.2 per pass)"},
      {4, 1, 13.0, 12.8, "Wot zone: toward 12.80 (\u00b10.2 per pass)"},
  };
  ASSERT_EQ(approval["changes"].size(), std::size(changes));
  for (std::size_t i = 0; i < std::size(changes); ++i) {
    const Json& change = approval["changes"][i];
    EXPECT_EQ(change["row"], changes[i].row);
    EXPECT_EQ(change["col"], changes[i].col);
    EXPECT_EQ(change["old"], changes[i].old);
    EXPECT_EQ(change["proposed"], changes[i].proposed);
    EXPECT_EQ(change["reason"], changes[i].reason);
    EXPECT_EQ(change["status"], "pending");
    EXPECT_EQ(change["meta"], nullptr);
  }

  EXPECT_EQ(state.next_id, number + 1);
  ASSERT_TRUE(state.approvals.contains(id));
  // Suggesting only stores a pending set; the slot gets no edited table.
  EXPECT_FALSE(state.tables.at(kIapSlot).edited.has_value());
}

TEST_F(AfrTargetOp, EveryRunStoresItsOwnSetEvenWithoutChanges) {
  paste("target_afr_iap", labeled_values({1000, 1500}, {50, 100}, {{13.0, 13.0}, {13.0, 13.0}}));
  const std::uint64_t number = state.next_id;
  const Json first = ok("afr_target.suggest", {{"slot", kIapSlot}});
  const Json second = ok("afr_target.suggest", {{"slot", kIapSlot}});
  EXPECT_EQ(first["approval"]["id"], "afrt-" + fmt_uint(number));
  EXPECT_EQ(second["approval"]["id"], "afrt-" + fmt_uint(number + 1));
  EXPECT_EQ(first["approval"]["changes"], Json::array());
  EXPECT_EQ(first["result"]["cells_changed"], 0);
  EXPECT_TRUE(state.approvals.contains("afrt-" + fmt_uint(number)));
  EXPECT_TRUE(state.approvals.contains("afrt-" + fmt_uint(number + 1)));
}

TEST_F(AfrTargetOp, AnUnreadableConfigMeansTheDefaults) {
  paste_iap();
  const Json plain = ok("afr_target.suggest", {{"slot", kIapSlot}})["result"];
  // The partial record is the telling one: were its step of 0.5 used, the cells 0.5 away would
  // arrive and cells_step_limited would fall from 3 to 1.
  for (const Json& config : {Json{{"step", 0.5}}, Json("fast"), Json(nullptr)}) {
    EXPECT_EQ(ok("afr_target.suggest", {{"slot", kIapSlot}, {"config", config}})["result"], plain)
        << write_json(config);
  }
  Json full = full_config_object();
  full["step"] = 0.5;
  full["wot_choice"] = 13.4;
  const Json chosen = ok("afr_target.suggest", {{"slot", kIapSlot}, {"config", full}});
  EXPECT_EQ(chosen["result"]["wot_source"], "torque A/B");
  EXPECT_EQ(chosen["approval"]["changes"][0]["reason"],
            "Cruise zone: toward 14.50 (\u00b10.5 per pass)");
}

TEST_F(AfrTargetOp, TpsTableHasNoCruiseAndNoLeanLimit) {
  paste("target_afr_tps",
        labeled_values({3000, 8000}, {50, 85, 95}, {{14.0, 14.0, 14.0}, {14.0, 14.0, 14.0}}));
  const Json result = ok("afr_target.suggest", {{"slot", kTpsSlot}})["result"];
  // Load is throttle position here: 95 counts as full throttle at 8000 rpm but not at 3000, which
  // is below wot_min_rpm. The cell at 8000 rpm and 85 keeps 14.0, where an IAP table would be
  // limited at that load.
  EXPECT_EQ(result["zones"], Json::parse(R"([["other","other","other"],["other","other","wot"]])"));
  EXPECT_EQ(result["desired"], Json::parse("[[14.0,14.0,14.0],[14.0,14.0,13.0]]"));
}

TEST_F(AfrTargetOp, RefusalsLeaveTheStateAsItWas) {
  paste("fuel_iap", labeled_table({2000, 4000, 6000}, {20, 60, 100}, "1000"), "lower");
  paste("target_afr_tps", bare_table(3, 3, "13.0"));
  paste_iap();
  struct Case {
    Json args;
    std::string error;
  };
  // Every field is readable, so this record is not swapped for the defaults as a faulty one would
  // be; it reaches the range check and is refused with its own wot_min of 12.7.
  Json contradictory = full_config_object();
  contradictory["wot_max"] = 12.0;
  const Case cases[] = {
      {Json::object(), "bad 'slot': invalid type: null, expected a string"},
      {{{"slot", 7}}, "bad 'slot': invalid type: integer `7`, expected a string"},
      {{{"slot", "unknown/target_afr_iap/x"}}, "No table pasted for unknown/target_afr_iap/x"},
      {{{"slot", "unknown/fuel_iap/lower"}}, "AFR target optimization needs a Target AFR table"},
      {{{"slot", kTpsSlot}}, "This Target AFR table has no axes yet"},
      {{{"slot", kIapSlot}, {"config", contradictory}},
       "Target AFR settings: wot_max 12 must not be below wot_min 12.7"},
  };
  const std::uint64_t number = state.next_id;
  for (const Case& c : cases) {
    EXPECT_EQ(error("afr_target.suggest", c.args), c.error);
  }
  EXPECT_EQ(state.next_id, number);
  EXPECT_TRUE(state.approvals.empty());
}

}  // namespace
}  // namespace gearloom::testing
