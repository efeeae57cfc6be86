// Tests of the ignition proposal engine with fixed Spark figures, the
// retard-only policy, the rounding rules and the two measures over the
// statistics.
#include "engine/models/ignadv_propose.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine/models/ignadv_measure.h"
#include "tests/engine/special_values.h"

namespace gearloom {
namespace {

// Builds the answer the estimate callbacks hand back whatever engine model they are given, so an
// expected value depends on these numbers alone. The default knock_retard of 0 means no knock is
// predicted, and ModelJudgedCells shows that this keeps a cell from being retarded even when its
// timing is above klsa. The default mode avoids the idle hold that a mode such as "idle:
// stability" causes.
SparkEstimate fixed_spark(double rec, double mbt, double klsa, double knock_retard = 0,
                          std::string mode = "near MBT") {
  SparkEstimate est;
  est.rec = rec;
  est.mbt = mbt;
  est.klsa = klsa;
  est.knock_retard = knock_retard;
  est.mode = std::move(mode);
  return est;
}

// A cell every gate passes: warm, on target AFR, knock-clean.
IgnitionCellStats clean_cell() {
  // The values sit inside the default limits: 24 samples against 20, coolant 90 against 100, IAT
  // 30 against 40, and an AFR equal to the 13.0 target. logged_ign stays unset, so the comparison
  // of logged timing with the map does not come into play unless a test sets it.
  IgnitionCellStats s;
  s.samples = 24;
  s.coolant = 90;
  s.iat = 30;
  s.afr = 13.0;
  // At or above the default min_knock_rows of 20, so the absence of knock counts as evidence.
  // ModelJudgedCells clears this and knock_source to hand the verdict to the Spark model.
  s.knock_rows = 24;
  s.knock_source = "logged_knock";
  return s;
}

// The number of events picks the size of the retard: with default settings 1 event takes 1.0° and
// 3 events reach repeat_events and take 1.5°.
IgnitionCellStats knocked_cell(std::uint64_t events) {
  IgnitionCellStats s = clean_cell();
  s.knock_events = events;
  return s;
}

// A 3 x 3 table of 30.0 at 4000..6000 rpm and 10..30 % without samples;
// Spark rec 31, mbt 32, klsa 33; target AFR 13.0.
IgnitionRunInputs inputs_3x3() {
  IgnitionRunInputs in;
  in.table = Rows(3, std::vector<double>(3, 30.0));
  in.base = in.table;
  in.base[2][0] = 40.0;  // room under the base map's maximum
  in.rpm_axis = {4000, 5000, 6000};
  in.tps_axis = {10, 20, 30};
  // Default statistics hold no samples, so a cell a test leaves alone comes out as no_data unless
  // a knocked neighbour reaches it.
  in.stats = IgnitionStatsGrid(3, std::vector<IgnitionCellStats>(3));
  in.knock_source = "logged_knock";
  in.estimate = [](const EngineModel&) { return fixed_spark(31, 32, 33); };
  in.target_afr = [](double, double) { return std::optional<double>(13.0); };
  in.preset = "Test preset (t)";
  return in;
}

// One judged cell at 5000 rpm / 20 %, beside a blank cell whose base value
// leaves room under the base map's maximum.
IgnitionRunInputs one_cell(double current, IgnitionCellStats stats) {
  // Starts from the 3 x 3 inputs for the callbacks, source and preset, then replaces the grids
  // with one row of two columns. The judged cell has the history key "0,0", written as row, then
  // column.
  IgnitionRunInputs in = inputs_3x3();
  in.table = {{current, kNaN}};
  // For a current value of 30 this gives a base map of 30 and 40. Without the second value the
  // base map's maximum would equal current and an advance would be blocked.
  in.base = {{current, current + 10}};
  in.rpm_axis = {5000};
  in.tps_axis = {20, 30};
  // Shorter than the table row on purpose: the blank second cell has no statistics entry and is
  // still decided, as no_data.
  in.stats = {{std::move(stats)}};
  return in;
}

// Returns the first decision, which is the judged cell of one_cell; the blank neighbour's decision
// follows it. The reference points into the result, so a caller passing a temporary result must
// copy the decision in the same statement, as the tests that store it by value do.
const IgnitionCellProposal& only(const IgnitionAdvanceResult& result) {
  return result.decisions.front();
}

// One knocked cell is followed through the decision, the proposed grid, the freeze history and the
// counts, which must agree with each other.
TEST(IgnAdvPropose, KnockRetards) {
  struct Case {
    const char* name;
    double current;
    std::uint64_t events;
    bool frozen_before;
    std::uint64_t decimals;
    double proposed;
    const char* reason;
  };
  // A key still frozen from an earlier pass makes a single event count as repeated, hence 1.5°
  // instead of 1.0°. With 0 decimals, 30 - 1.5 = 28.5 goes up to 29, so rounding shrinks a retard
  // and does not enlarge it. At the floor, -19.5 - 1.0 = -20.5 is held at -20. The texts use the
  // Unicode minus sign, not a hyphen.
  const Case cases[] = {
      {"one event", 30.0, 1, false, 1, 29.0,
       "1 knock event row(s) in 24 covered rows: \u22121.0\u00b0, advance frozen 2 passes"},
      {"repeated events", 30.0, 3, false, 1, 28.5,
       "3 knock event row(s) in 24 covered rows: \u22121.5\u00b0, advance frozen 2 passes"},
      {"frozen key", 30.0, 1, true, 1, 28.5,
       "1 knock event row(s) in 24 covered rows: \u22121.5\u00b0, advance frozen 2 passes"},
      {"whole degrees round toward current", 30.0, 3, false, 0, 29.0, nullptr},
      {"sane_min floor", -19.5, 1, false, 1, -20.0, nullptr},
  };
  for (const Case& c : cases) {
    IgnitionRunInputs in = one_cell(c.current, knocked_cell(c.events));
    in.config.decimals = c.decimals;
    // One pass left on the freeze. It has to be in the history before the call, since the engine
    // reads it to choose between the two retard sizes.
    if (c.frozen_before) in.history.freeze["0,0"] = 1;
    const IgnitionAdvanceResult result = propose_ignition_cells(in);
    const IgnitionCellProposal& d = only(result);
    EXPECT_EQ(d.proposed, c.proposed) << c.name;
    EXPECT_EQ(result.proposed[0][0], c.proposed) << c.name;
    EXPECT_EQ(d.action, IgnitionAction::retard) << c.name;
    EXPECT_EQ(d.source, "logged_knock") << c.name;
    if (c.reason != nullptr) {
      EXPECT_EQ(d.reason, c.reason) << c.name;
    }
    // Knock sets the freeze to the full 2 passes; the frozen case shows that the old remainder is
    // neither counted down nor added.
    EXPECT_EQ(result.history.freeze, (std::map<std::string, std::uint32_t>{{"0,0", 2}})) << c.name;
    // The counts hold a total for the action and a second entry for retard with its source. The
    // single no_data is the blank cell of one_cell.
    EXPECT_EQ(result.counts, (std::map<std::string, std::uint64_t>{
                                 {"no_data", 1}, {"retard", 1}, {"retard:logged_knock", 1}}))
        << c.name;
  }
}

// Both passes use the same knocked cell, so the source tells which rule won. A rollback takes
// precedence over knock even though it is the smaller change here, 0.5° against 1.0°.
TEST(IgnAdvPropose, TorqueRollbackWithinTwoHundredFiftyRpm) {
  // The window includes its edge: 9250.0 - 9000 is exactly 250 and rolls back, while 9250.1 falls
  // outside.
  for (const double worse : {9250.0, 9250.1}) {
    IgnitionRunInputs in = one_cell(30.0, knocked_cell(1));
    // The pair is the advance given last pass in degrees and the rpm it was recorded at. Distance
    // is measured from this 9000, not from the 5000 rpm of the cell's axis.
    in.history.last_advance["0,0"] = {0.5, 9000};
    in.worse_torque_rpms = {worse};
    const IgnitionCellProposal d = only(propose_ignition_cells(in));
    if (worse == 9250.0) {
      EXPECT_EQ(d.proposed, 29.5);
      EXPECT_EQ(d.source, "torque_rollback");
      EXPECT_EQ(d.reason,
                "torque proxy at 9000 rpm dropped after last pass's +0.5\u00b0: rolled back");
    } else {
      EXPECT_EQ(d.source, "logged_knock");  // judged by its knock instead
      EXPECT_EQ(d.proposed, 29.0);
    }
  }
}

// Each case limits the advance by a different bound: the step, the total cap over base, the base
// map's maximum or the rounding resolution.
TEST(IgnAdvPropose, AdvanceStepsAndCaps) {
  struct Case {
    const char* name;
    double current, base, mbt;
    double other_base;  // a second cell's base: raises base_max
    double max_step;
    IgnitionAction action;
    double proposed;
    std::vector<std::string> blocked_by;
    const char* reason;
  };
  // At 31.97 the cell already stands 2.0 above its base of 29.97, so the cap blocks it; the margin
  // of 40 - 31.97 = 8.03 prints as 8.0. A step of 0.07 gives 30.07, which rounds down to 30.0 and
  // yet remains an advance, of +0.0. A step setting of 5.0 is accepted, but the cap of 30 + 2.0
  // still stops the cell at 32.0.
  const Case cases[] = {
      {"knock-clean at mbt - 0.6",
       30.0,
       30.0,
       30.6,
       40.0,
       0.5,
       IgnitionAction::advance,
       30.5,
       {},
       "24 rows of knock data, no knock; MBT 30.6\u00b0: +0.5\u00b0"},
      {"total cap room 0.03",
       31.97,
       29.97,
       40.0,
       32.97,
       0.5,
       IgnitionAction::blocked,
       31.97,
       {"+2.0\u00b0 total cap over base reached"},
       "knock-clean margin 8.0\u00b0 but advance gates not met"},
      {"current = base = base_max",
       30.0,
       30.0,
       40.0,
       30.0,
       0.5,
       IgnitionAction::blocked,
       30.0,
       {"base map maximum reached"},
       nullptr},
      {"a step under the resolution",
       30.0,
       30.0,
       40.0,
       40.0,
       0.07,
       IgnitionAction::advance,
       30.0,
       {},
       "24 rows of knock data, no knock; MBT 40.0\u00b0: +0.0\u00b0"},
      {"settings used as given",
       30.0,
       30.0,
       40.0,
       40.0,
       5.0,
       IgnitionAction::advance,
       32.0,
       {},
       nullptr},
  };
  for (const Case& c : cases) {
    IgnitionRunInputs in = one_cell(c.current, clean_cell());
    // Gives the second cell a map value as well. It still has no samples, so it takes no part
    // beyond its base value raising the maximum.
    in.table = {{c.current, c.current}};
    in.base = {{c.base, c.other_base}};
    in.tps_axis = {20, 30};
    in.config.max_step_adv = c.max_step;
    const double mbt = c.mbt;
    // rec lies 1° under mbt, which shows what a knock-clean cell is measured against: in the first
    // case rec is 29.6, already below the current 30.0, and the cell still advances toward MBT
    // 30.6.
    in.estimate = [mbt](const EngineModel&) { return fixed_spark(mbt - 1, mbt, mbt + 1); };
    const IgnitionAdvanceResult result = propose_ignition_cells(in);
    const IgnitionCellProposal& d = result.decisions[0];
    EXPECT_EQ(d.action, c.action) << c.name;
    EXPECT_NEAR(d.proposed, c.proposed, 1e-12) << c.name;
    EXPECT_EQ(d.blocked_by, c.blocked_by) << c.name;
    if (c.reason != nullptr) {
      EXPECT_EQ(d.reason, c.reason) << c.name;
    }
    if (c.action == IgnitionAction::advance) {
      EXPECT_EQ(d.source, "logged_knock");
      // Stops the test before at() would throw on a missing key.
      ASSERT_TRUE(result.history.last_advance.contains("0,0")) << c.name;
      // The history records the change after rounding, not the step asked for. The case under the
      // resolution therefore stores an advance of 0.0 and still has an entry.
      EXPECT_NEAR(result.history.last_advance.at("0,0").first, c.proposed - c.current, 1e-12);
      EXPECT_EQ(result.history.last_advance.at("0,0").second, 5000.0);
    }
  }
}

// Each case spoils one condition of a cell that would otherwise advance from 30.0, and the last
// spoils two. A blocked cell keeps its map value, and blocked_by lists the gates that failed.
TEST(IgnAdvPropose, AdvanceGatesInOrder) {
  struct Case {
    const char* name;
    // Receives the inputs and the statistics separately, because some gates depend on callbacks,
    // history or the base map and not on the cell's samples.
    std::function<void(IgnitionRunInputs&, IgnitionCellStats&)> setup;
    std::vector<std::string> blocked_by;
  };
  // Texts round their numbers while the gate uses the raw value: coolant 104.6 prints as 105.
  // Logged timing of 29.4 is 0.6 under the map, past the default tolerance of 0.5. Logged timing
  // of 31.8 blocks from the other side: the map seems to have 2.0° to MBT 32.0, but the engine
  // already runs within 0.2° of it.
  const Case cases[] = {
      {"too few samples", [](auto&, auto& s) { s.samples = 19; }, {"samples 19 < 20"}},
      {"no coolant data", [](auto&, auto& s) { s.coolant.reset(); }, {"no coolant data"}},
      {"hot", [](auto&, auto& s) { s.coolant = 104.6; }, {"coolant 105 > 100 \u00b0C"}},
      {"no IAT data", [](auto&, auto& s) { s.iat.reset(); }, {"no IAT data"}},
      {"IAT", [](auto&, auto& s) { s.iat = 41; }, {"IAT 41 > 40 \u00b0C"}},
      {"lean", [](auto&, auto& s) { s.afr = 13.5; }, {"lean: AFR 13.50 vs target 13.0"}},
      {"rich",
       [](auto&, auto& s) { s.afr = 12.5; },
       {"AFR 12.50 off target 13.0 by more than 0.3"}},
      {"no AFR", [](auto&, auto& s) { s.afr.reset(); }, {"no usable AFR"}},
      {"no AFR target",
       [](auto& in, auto&) {
         // An empty optional and, in the next case, a NaN inside the optional both count as having
         // no target and give the same text.
         in.target_afr = [](double, double) { return std::optional<double>(); };
       },
       {"no usable AFR target"}},
      {"blank AFR target",
       [](auto& in, auto&) { in.target_afr = [](double, double) { return std::optional(kNaN); }; },
       {"no usable AFR target"}},
      {"ECU pulling timing",
       [](auto&, auto& s) { s.logged_ign = 29.4; },
       {"logged timing 29.4\u00b0 below map 30.0\u00b0: ECU pulling timing"}},
      {"frozen", [](auto& in, auto&) { in.history.freeze["0,0"] = 1; }, {"frozen after knock"}},
      {"logged above the map near the target",
       [](auto&, auto& s) { s.logged_ign = 31.8; },
       {"logged timing 31.8\u00b0 is 1.8\u00b0 above the map (other ignition trims add to it); "
        "margin to model MBT 32.0\u00b0 is 0.2\u00b0"}},
      {"no base value",
       [](auto& in, auto&) {
         // The 40.0 keeps the base map's maximum above current, so the block comes from the judged
         // cell's own missing base value and not from the maximum.
         in.base = {{kNaN, 40.0}};
       },
       {"no base map value to measure the +2.0\u00b0 total cap against"}},
      {"base map shorter than the table",
       [](auto& in, auto&) { in.base = {}; },
       {"no base map value to measure the +2.0\u00b0 total cap against"}},
      {"two gates",
       [](auto&, auto& s) {
         // Both failures are reported, samples before IAT: the gates do not stop at the first one,
         // and the order of the list is part of the expected result.
         s.samples = 5;
         s.iat = 50;
       },
       {"samples 5 < 20", "IAT 50 > 40 \u00b0C"}},
  };
  for (const Case& c : cases) {
    IgnitionCellStats stats = clean_cell();
    IgnitionRunInputs in = one_cell(30.0, stats);
    c.setup(in, stats);
    // one_cell took its own copy of the statistics before setup ran, so the changed ones must be
    // put back here or the cases that alter them would test a clean cell.
    in.stats = {{stats}};
    const IgnitionCellProposal d = only(propose_ignition_cells(in));
    EXPECT_EQ(d.action, IgnitionAction::blocked) << c.name;
    EXPECT_EQ(d.proposed, 30.0) << c.name;
    EXPECT_EQ(d.blocked_by, c.blocked_by) << c.name;
    // The margin is MBT 32.0 - 30.0 and is the same in all cases; the reason gives the margin, and
    // blocked_by alone tells the cases apart.
    EXPECT_EQ(d.reason, "knock-clean margin 2.0\u00b0 but advance gates not met") << c.name;
  }
}

// The count of pulls matters from the default wot_tps of 90 up. At 95 % two pulls are short of the
// 3 required; at 85 % the same two pulls do not hold the cell back.
TEST(IgnAdvPropose, FullThrottlePulls) {
  for (const double tps : {95.0, 85.0}) {
    IgnitionCellStats stats = clean_cell();
    stats.pulls = 2;
    IgnitionRunInputs in = one_cell(30.0, stats);
    // The second entry keeps the axis as long as the two-column table and in rising order.
    in.tps_axis = {tps, 100};
    const IgnitionCellProposal d = only(propose_ignition_cells(in));
    if (tps == 95.0) {
      EXPECT_EQ(d.blocked_by, std::vector<std::string>{"2 WOT pull(s) < 3"});
    } else {
      EXPECT_EQ(d.action, IgnitionAction::advance);
    }
  }
}

// Without logged knock data the Spark model decides. It advances toward rec, retards on predicted
// knock, and otherwise leaves the cell as it is.
TEST(IgnAdvPropose, ModelJudgedCells) {
  IgnitionCellStats model_stats = clean_cell();
  // Rows and source are both cleared, so the cell has no logged evidence and its decision must
  // carry the source "spark_model".
  model_stats.knock_rows = 0;
  model_stats.knock_source.reset();
  struct Case {
    const char* name;
    double current;
    SparkEstimate spark;
    std::uint64_t samples;
    IgnitionAction action;
    double proposed;
    const char* reason;
  };
  // In the knock risk case rec is 1.8° below current, but the retard is 1.0°, the default
  // model_retard_max. The next case has the same risk with 5 samples and is blocked, not retarded.
  // At 40.0 the timing is past both KLSA and MBT, yet a knock_retard of 0 means hold. The idle
  // cell stays at 20.0 although rec is 11° higher, and a NaN rec gives nothing to advance toward.
  const Case cases[] = {
      {"margin to rec", 30.0, fixed_spark(31, 32, 33), 24, IgnitionAction::advance, 30.5,
       "Spark model margin: rec 31.0\u00b0 vs 30.0\u00b0 (KLSA 33.0\u00b0): +0.5\u00b0"},
      {"knock risk", 30.0, fixed_spark(28.2, 32, 29, 1.5), 24, IgnitionAction::retard, 29.0,
       "Spark model knock risk: 30.0\u00b0 is above the knock limit 29.0\u00b0 (rec 28.2\u00b0) at "
       "5000 rpm / 20 % / AFR 13.0 / IAT 30 / coolant 90"},
      {"knock risk, few samples", 30.0, fixed_spark(28, 32, 29, 1.5), 5, IgnitionAction::blocked,
       30.0,
       "model knock risk (30.0\u00b0 > KLSA 29.0\u00b0) but too few samples to judge the "
       "conditions"},
      {"no knock predicted: never retarded", 40.0, fixed_spark(28, 32, 29, 0), 24,
       IgnitionAction::hold, 40.0,
       "past model MBT (40.0\u00b0 > 32.0\u00b0) but no knock predicted here (knock retard 0): "
       "left alone"},
      {"in band", 30.8, fixed_spark(31, 32, 33), 24, IgnitionAction::hold, 30.8,
       "within the model band (rec 31.0\u00b0, KLSA 33.0\u00b0)"},
      {"idle", 20.0, fixed_spark(31, 32, 33, 0, "idle: stability"), 24, IgnitionAction::hold, 20.0,
       "Spark model: idle: stability at 5000 rpm / 20.0 %; timing here is set for idle stability, "
       "not knock, so it is not advanced"},
      {"no target", 20.0, fixed_spark(kNaN, 32, 33), 24, IgnitionAction::hold, 20.0,
       "Spark model gives no target timing here: not advanced"},
  };
  for (const Case& c : cases) {
    IgnitionCellStats stats = model_stats;
    stats.samples = c.samples;
    IgnitionRunInputs in = one_cell(c.current, stats);
    // Copied so that the callback owns its estimate and does not refer to the loop's case.
    const SparkEstimate spark = c.spark;
    in.estimate = [spark](const EngineModel&) { return spark; };
    const IgnitionCellProposal d = only(propose_ignition_cells(in));
    EXPECT_EQ(d.action, c.action) << c.name;
    EXPECT_EQ(d.proposed, c.proposed) << c.name;
    EXPECT_EQ(d.reason, c.reason) << c.name;
    EXPECT_EQ(d.source, "spark_model") << c.name;
  }
}

// Checks what the engine writes into the model before asking for an estimate, including two
// repairs: a throttle below zero is raised to 0, and a missing IAT mean falls back to the value in
// spark_inputs.
TEST(IgnAdvPropose, SparkModelSeesTheCellsOperatingPoint) {
  IgnitionCellStats stats = clean_cell();
  stats.iat.reset();
  IgnitionRunInputs in = one_cell(30.0, stats);
  in.tps_axis = {-5};
  in.spark_inputs.iat = 25;
  // Keeps the model of the last call to the callback. The blank second cell asks for no estimate,
  // so what is read back belongs to the judged cell.
  EngineModel seen;
  in.estimate = [&seen](const EngineModel& m) {
    seen = m;
    return fixed_spark(31, 32, 33);
  };
  propose_ignition_cells(in);
  EXPECT_EQ(seen.rpm, 5000.0);
  EXPECT_EQ(seen.tps, 0.0);
  EXPECT_EQ(seen.afr, 13.0);
  EXPECT_EQ(seen.ect, 90.0);
  EXPECT_EQ(seen.iat, 25.0);  // no mean: the inputs' own value
}

// Knock at (1, 1) spreads in two strengths. Cells sharing a side are retarded 0.5° whatever their
// own verdict was, provided they have a map value; diagonal cells merely lose an advance they
// would have got.
TEST(IgnAdvPropose, NeighboursOfAKnockedCell) {
  IgnitionRunInputs in = inputs_3x3();
  in.stats[1][1] = knocked_cell(1);
  in.stats[0][1] = clean_cell();  // direct, would advance
  in.stats[0][0] = clean_cell();  // diagonal, would advance
  in.stats[2][2] = clean_cell();  // diagonal on hold
  // MBT is 32, so 0.2° of margin is too little to advance and the cell holds. It shows that a
  // diagonal cell which was not going to advance is left untouched.
  in.table[2][2] = 31.8;
  in.stats[1][0] = clean_cell();  // direct, blocked
  in.stats[1][0].iat = 50;
  // (2, 1): direct, no samples but a map value. (1, 2): direct, blank.
  in.table[1][2] = kNaN;
  const IgnitionAdvanceResult result = propose_ignition_cells(in);
  // Decisions are stored row by row, so with three columns (2, 1) is entry 7.
  auto at = [&](std::size_t r, std::size_t c) { return result.decisions[r * 3 + c]; };
  const std::string neighbour_reason = "neighbour of a knock cell: \u22120.5\u00b0, advance frozen";
  // These three would have ended as advance, blocked and no_data on their own; the neighbour rule
  // brings them to the same result.
  for (const auto& [r, c] : {std::pair{0, 1}, {1, 0}, {2, 1}}) {
    EXPECT_EQ(at(r, c).action, IgnitionAction::retard) << r << c;
    EXPECT_EQ(at(r, c).proposed, 29.5) << r << c;
    EXPECT_EQ(at(r, c).reason, neighbour_reason) << r << c;
    EXPECT_EQ(at(r, c).source, "logged_knock") << r << c;
    // For (1, 0) this means the IAT block was cleared when the cell turned into a retard, so no
    // stale gate stays beside the new action.
    EXPECT_TRUE(at(r, c).blocked_by.empty()) << r << c;
    EXPECT_EQ(result.proposed[r][c], 29.5);
  }
  EXPECT_EQ(at(1, 2).action, IgnitionAction::no_data);
  EXPECT_EQ(at(0, 0).action, IgnitionAction::blocked);
  EXPECT_EQ(at(0, 0).blocked_by,
            std::vector<std::string>{"next to a cell where knock was logged: no advance"});
  EXPECT_EQ(at(0, 0).reason, "next to a knocked cell: advance blocked (retard only)");
  EXPECT_EQ(result.proposed[0][0], 30.0);
  EXPECT_EQ(at(2, 2).action, IgnitionAction::hold);
  // The knocked cell, the retarded neighbours and the diagonal cell that lost its advance are
  // frozen. The holding diagonal (2, 2) and the cells without data are not.
  EXPECT_EQ(result.history.freeze,
            (std::map<std::string, std::uint32_t>{
                {"0,0", 2}, {"0,1", 2}, {"1,0", 2}, {"1,1", 2}, {"2,1", 2}}));
  // (0, 0) and (0, 1) would each have recorded an advance. Since neither took place, a leftover
  // entry would make the next pass roll back a step that was not applied.
  EXPECT_TRUE(result.history.last_advance.empty());
  // The nine cells add up: three without data at (0, 2), (1, 2) and (2, 0), one blocked, one on
  // hold and four retarded. The neighbours count under logged_knock like the knocked cell itself.
  EXPECT_EQ(
      result.counts,
      (std::map<std::string, std::uint64_t>{
          {"blocked", 1}, {"hold", 1}, {"no_data", 3}, {"retard", 4}, {"retard:logged_knock", 4}}));
}

// Two knocked cells side by side are each other's neighbour. The larger retard wins and the two
// are not summed: (1, 1) goes to 29.0, not to 28.5, and (1, 2) to 28.5, not to 28.0.
TEST(IgnAdvPropose, LargerRetardOfANeighbourStays) {
  IgnitionRunInputs in = inputs_3x3();
  in.stats[1][1] = knocked_cell(1);
  in.stats[1][2] = knocked_cell(3);
  const IgnitionAdvanceResult result = propose_ignition_cells(in);
  EXPECT_EQ(result.decisions[5].proposed, 28.5);  // its own 1.5° beats the 0.5° of (1, 1)
  EXPECT_EQ(result.decisions[4].proposed, 29.0);
}

// The history ages on each call, even when no cell has samples. A freeze drops by one and its key
// goes when it reaches 0, so 1, 2 and 3 become absent, 1 and 2. A recorded advance lasts for a
// single pass.
TEST(IgnAdvPropose, HistoryAgesAndNotes) {
  IgnitionRunInputs in = inputs_3x3();
  in.history.freeze = {{"0,0", 1}, {"0,1", 2}, {"2,2", 3}};
  in.history.last_advance = {{"0,0", {0.5, 4000}}};
  in.knock_source.reset();
  const IgnitionAdvanceResult result = propose_ignition_cells(in);
  EXPECT_EQ(result.history.freeze, (std::map<std::string, std::uint32_t>{{"0,1", 1}, {"2,2", 2}}));
  EXPECT_TRUE(result.history.last_advance.empty());
  EXPECT_EQ(result.knock_source, "none (Spark model)");
  EXPECT_EQ(result.preset, "Test preset (t)");
  // Must stop the test on a mismatch, because the next check indexes the second note.
  ASSERT_EQ(result.notes.size(), 2u);
  EXPECT_EQ(
      result.notes[1],
      "No knock channel or knock sensor log: decisions use the Spark model's knock estimate.");
  EXPECT_EQ(result.counts, (std::map<std::string, std::uint64_t>{{"no_data", 9}}));
}

// A missing map value is tested before missing samples: (1, 1) has good statistics and still
// reports "no map value", and no Spark estimate is attached.
TEST(IgnAdvPropose, BlankTableGivesOnlyNoData) {
  IgnitionRunInputs in = inputs_3x3();
  in.table = Rows(3, std::vector<double>(3, kNaN));
  in.stats[1][1] = clean_cell();
  const IgnitionAdvanceResult result = propose_ignition_cells(in);
  EXPECT_EQ(result.counts, (std::map<std::string, std::uint64_t>{{"no_data", 9}}));
  for (const IgnitionCellProposal& d : result.decisions) {
    EXPECT_EQ(d.reason, "no map value");
    EXPECT_FALSE(d.spark.has_value());
  }
  in.table[0][0] = 30.0;
  EXPECT_EQ(propose_ignition_cells(in).decisions[0].reason, "no log samples in this cell");
}

// The policy is applied to a finished result and has to undo an advance everywhere it left a
// trace: decision, proposed grid, history and counts.
TEST(IgnAdvPropose, RetardOnly) {
  IgnitionRunInputs in = inputs_3x3();
  in.stats[0][0] = clean_cell();
  in.stats[2][2] = knocked_cell(1);
  IgnitionAdvanceResult result = propose_ignition_cells(in);
  // Confirms that there is an advance to undo; without it the checks after the policy could pass
  // for the wrong reason.
  ASSERT_EQ(result.decisions[0].action, IgnitionAction::advance);
  apply_retard_only(result, "live only");
  EXPECT_EQ(result.decisions[0].action, IgnitionAction::blocked);
  EXPECT_EQ(result.decisions[0].blocked_by, std::vector<std::string>{"live only"});
  EXPECT_EQ(result.decisions[0].reason, "retard only: live only");
  // Back from 30.5 to the current map value.
  EXPECT_EQ(result.proposed[0][0], 30.0);
  // The cancelled advance must leave the history too, or the next pass could roll back degrees
  // that were not put into the table.
  EXPECT_TRUE(result.history.last_advance.empty());
  // The prefix also catches the entry that joins the action with its source, such as
  // "advance:logged_knock", which must go along with the plain total.
  for (const auto& [key, count] : result.counts) EXPECT_FALSE(key.starts_with("advance")) << key;
  EXPECT_EQ(result.counts.at("blocked"), 1u);
  // The knocked corner (2, 2) and its two direct neighbours, (1, 2) and (2, 1). The policy leaves
  // retards as they are.
  EXPECT_EQ(result.counts.at("retard"), 3u);
  EXPECT_EQ(result.notes.back(), "Retard only: live only.");

  apply_retard_only(result, "again");  // nothing left to change: the note only
  EXPECT_EQ(result.counts.at("blocked"), 1u);
  EXPECT_EQ(result.notes.back(), "Retard only: again.");
}

// A rollback whose arithmetic would give a higher value or NaN must leave the cell at its current
// value. The action is still retard in those cases, so a retard may have a change of zero.
TEST(IgnAdvPropose, ARetardNeverRaisesACell) {
  struct Case {
    const char* name;
    double sane_min;
    double advanced;  // last pass's advance being rolled back
    double proposed;
  };
  // Clamping to a sane_min of 35 would lift 30 to 35, so current is kept. Subtracting a NaN
  // advance gives NaN, and current is kept again. A NaN sane_min acts as no floor, which leaves
  // the plain 30 - 0.5 = 29.5.
  const Case cases[] = {
      {"sane_min above current", 35.0, 0.5, 30.0},
      {"advance that is not a number", -20.0, kNaN, 30.0},
      {"sane_min not a number", kNaN, 0.5, 29.5},
  };
  for (const Case& c : cases) {
    IgnitionRunInputs in = one_cell(30.0, clean_cell());
    in.config.sane_min = c.sane_min;
    // The recorded rpm equals the rpm of worse torque set next, so the rollback triggers; without
    // it this clean cell would advance.
    in.history.last_advance["0,0"] = {c.advanced, 5000};
    in.worse_torque_rpms = {5000};
    const IgnitionCellProposal d = only(propose_ignition_cells(in));
    EXPECT_EQ(d.action, IgnitionAction::retard) << c.name;
    EXPECT_EQ(d.proposed, c.proposed) << c.name;
  }
}

// Both functions round toward less change: a retarded value goes up to the next step and an
// advanced value goes down. For 29.04 with one decimal that gives 29.1 and 29.0.
TEST(IgnAdvPropose, Rounding) {
  struct Case {
    double x;
    std::uint64_t decimals;
    double retarded, advanced;
  };
  // A value already on the step, such as 29.1, must not be moved a whole step by binary rounding
  // error. With 400 decimals the scale factor overflows a double, and 1e300 scaled by 10^10 does
  // too; the input then comes back unchanged. Just retarded_value has a floor, so -25 becomes -20
  // there and stays -25 in advanced_value.
  const Case cases[] = {
      {29.04, 1, 29.1, 29.0},   {28.5, 0, 29.0, 28.0},  {29.1, 1, 29.1, 29.1},
      {-25.0, 1, -20.0, -25.0}, {30.07, 1, 30.1, 30.0}, {1.005, 2, 1.01, 1.0},
      {30.0, 400, 30.0, 30.0},  {0.0, 400, 0.0, 0.0},   {1e300, 10, 1e300, 1e300},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(retarded_value(c.x, c.decimals, -20.0), c.retarded, 1e-12) << c.x;
    EXPECT_NEAR(advanced_value(c.x, c.decimals), c.advanced, 1e-12) << c.x;
  }
  // With NaN as the floor the value passes through unclamped.
  EXPECT_EQ(retarded_value(-25.0, 1, kNaN), -25.0);
}

// The measure takes logged minus current timing for each usable cell and reports the median of
// those differences. It needs ten usable cells before it gives one.
TEST(IgnAdvMeasure, TuneMatchMedian) {
  // Turns each offset into a decision at 30.0 whose logged timing differs by that offset, with
  // exactly the 20 samples the calls below ask for.
  auto decisions_with = [](std::vector<double> logged) {
    std::vector<IgnitionCellProposal> list;
    for (double l : logged) {
      IgnitionCellProposal d;
      d.current = 30.0;
      d.stats.samples = 20;
      d.stats.logged_ign = 30.0 + l;
      list.push_back(d);
    }
    return list;
  };
  // An offset of 9° is large, but nine cells are too few: they are counted, while the median stays
  // empty and no mismatch is raised.
  std::vector<IgnitionCellProposal> nine = decisions_with({9, 9, 9, 9, 9, 9, 9, 9, 9});
  EXPECT_EQ(measure_tune_match(nine, 20).cells, 9u);
  EXPECT_FALSE(measure_tune_match(nine, 20).median.has_value());
  EXPECT_FALSE(measure_tune_match(nine, 20).mismatch);

  // With an even count the entry at index 5 of the sorted ten is taken, not the average of the
  // middle two, which would be 1.5. A median of exactly 3.0 is still no mismatch.
  std::vector<IgnitionCellProposal> ten = decisions_with({0, 0, 0, 0, 0, 3, 3, 3, 3, 3});
  EXPECT_EQ(measure_tune_match(ten, 20).median, 3.0);  // the upper middle
  EXPECT_FALSE(measure_tune_match(ten, 20).mismatch);
  // Sorted, index 5 holds -3.1. That exceeds 3 in size, so a negative offset flags a mismatch just
  // as a positive one could.
  std::vector<IgnitionCellProposal> off = decisions_with({-4, -4, -4, -4, -4, -3.1, 0, 0, 0, 0});
  EXPECT_NEAR(*measure_tune_match(off, 20).median, -3.1, 1e-9);
  EXPECT_TRUE(measure_tune_match(off, 20).mismatch);

  // Values that are not numbers are left out and not counted.
  std::vector<IgnitionCellProposal> with_nan = decisions_with({1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  // Four of the ten cells drop out, each for a different cause: infinite logged timing, NaN
  // current, 19 samples, and no logged mean. The six left are under the minimum, so the median is
  // empty again.
  with_nan[0].stats.logged_ign = std::numeric_limits<double>::infinity();
  with_nan[1].current = kNaN;
  with_nan[2].stats.samples = 19;
  with_nan[3].stats.logged_ign.reset();
  const TuneMatch match = measure_tune_match(with_nan, 20);
  EXPECT_EQ(match.cells, 6u);
  EXPECT_FALSE(match.median.has_value());
}

// Rounding doubles the value, rounds to a whole number and halves it, with ties away from zero:
// 31.25 gives 62.5, then 63, then 31.5, and -0.25 gives -0.5. Rounding ties to even would yield
// 31.0 for the first. Cells with too few samples or no logged mean become NaN, even with 40
// samples.
TEST(IgnAdvMeasure, ObservedMapRoundsToHalfDegrees) {
  IgnitionCellStats a;
  a.samples = 20;
  a.logged_ign = 31.25;
  IgnitionCellStats b = a;
  b.logged_ign = 31.2;
  IgnitionCellStats few = a;
  few.samples = 19;
  IgnitionCellStats negative = a;
  negative.logged_ign = -0.25;
  IgnitionCellStats no_mean;
  no_mean.samples = 40;
  const Rows map = observed_ignition_map({{a, b, few, negative, no_mean}}, 20);
  EXPECT_EQ(map[0][0], 31.5);
  EXPECT_EQ(map[0][1], 31.0);
  EXPECT_TRUE(std::isnan(map[0][2]));
  EXPECT_EQ(map[0][3], -0.5);
  EXPECT_TRUE(std::isnan(map[0][4]));
}

}  // namespace
}  // namespace gearloom
