// The tune-session builder on constructed engine states: the scope and its
// refusals, the format-2 paths that no operation turns on yet, the budget,
// stale findings, the flag cap, and the header.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "engine/core/fmt.h"
#include "engine/ops/tune_session_build.h"
#include "tests/engine/special_values.h"

namespace gearloom {
namespace {

// Builds the pasted table only; the test chooses the key it is stored under. The row and column
// counts must match the values, because findings are checked against the table's size.
TableSlot table(std::string table_id, std::size_t rows, std::size_t cols, double value = 20.0,
                std::optional<std::string> instance = std::nullopt) {
  TableSlot slot;
  slot.table_id = std::move(table_id);
  slot.instance = std::move(instance);
  slot.pasted.values.assign(rows, Row(cols, value));
  slot.pasted.rows = rows;
  slot.pasted.cols = cols;
  return slot;
}

CellChange cell(std::uint64_t row, std::uint64_t col, double old_value, double proposed) {
  CellChange change;
  change.row = row;
  change.col = col;
  change.old = old_value;
  change.proposed = proposed;
  return change;
}

// Takes and returns the change by value, so a status can be set inside a list of changes.
CellChange decided(CellChange change, ApprovalStatus status) {
  change.status = status;
  return change;
}

// The id has to match nothing but the test's own map key, and the kind keeps its default, unlike
// in a set made from a real table.
ApprovalSet set_of(std::string id, std::string slot, ChangeSource source,
                   std::vector<CellChange> changes) {
  ApprovalSet set;
  set.id = std::move(id);
  set.slot = std::move(slot);
  set.source = source;
  set.changes = std::move(changes);
  return set;
}

// The budget comes first here although the slot precedes it in the struct, since more tests set
// only a budget. Fixed time and session id keep the header predictable.
TuneSessionArgs args(std::optional<std::size_t> budget = std::nullopt,
                     std::optional<std::string> table_slot = std::nullopt) {
  return TuneSessionArgs{"2026-01-02T03:04:05Z", "s-1", std::move(table_slot), budget};
}

// Every call builds anew from the current state, so a test can change the state between two builds
// and compare them.
class TuneBuild : public ::testing::Test {
 public:
  EngineState state = make_engine_state();

  TuneSession build(const TuneSessionArgs& a = args()) {
    Result<TuneSession> built = build_tune_session(state, a);
    // The error is read only when the build failed. A failed build then returns an empty session,
    // so tests check the sizes with ASSERT before they index.
    EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.error());
    return built.ok() ? std::move(built).value() : TuneSession{};
  }
  // The counterpart of build: a success fails the test and gives an empty text, which matches no
  // refusal.
  std::string refusal(const TuneSessionArgs& a = args()) {
    Result<TuneSession> built = build_tune_session(state, a);
    EXPECT_FALSE(built.ok());
    return built.ok() ? "" : built.error();
  }
};

TEST_F(TuneBuild, NothingToExplainWithoutAnAnalysis) {
  EXPECT_EQ(refusal(), "Nothing to explain yet: run an analysis first");
  state.tables["A81/ignition/-"] = table("ignition", 2, 2);
  state.ignition_flags["A81/ignition/-"] = {};
  // The requested slot has no analysis, so the build is refused even though another slot has one.
  EXPECT_EQ(refusal(args(std::nullopt, "A81/etv/-")),
            "Nothing to explain yet: run an analysis first");
  // A slot whose list of findings is empty still counts.
  EXPECT_EQ(build().tables.size(), 1u);
}

// All 25 tables are pasted, but only slots with findings count towards the limit. The first build
// therefore sees 24, and the twenty-fifth joins when its empty list is added.
TEST_F(TuneBuild, TwentyFourTablesBuildAndTwentyFiveRefuse) {
  for (int i = 0; i < 25; ++i) {
    const std::string key = "A81/spark" + fmt_int(100 + i) + "/-";
    state.tables[key] = table("spark" + fmt_int(100 + i), 1, 1);
    if (i < 24) state.etv_flags[key] = {};
  }
  EXPECT_EQ(build().tables.size(), 24u);
  state.etv_flags["A81/spark124/-"] = {};
  EXPECT_EQ(refusal(), "More than 24 tables; explain one table at a time");
  // A missing table is named before the count is refused.
  state.etv_flags["A81/zzz/-"] = {};
  EXPECT_EQ(refusal(), "No table pasted for A81/zzz/-");
}

// The target table enters through the fuel run, so it comes along when the scope is the fuel slot,
// but asking for it alone finds no analysis of its own.
TEST_F(TuneBuild, TheTargetTableComesOnlyWithItsFuelTable) {
  state.tables["A81/fuel_iap/-"] = table("fuel_iap", 2, 2);
  state.tables["A81/target_afr_iap/-"] = table("target_afr_iap", 2, 2, 13.0);
  state.last_fuel_run = FuelRun{"A81/fuel_iap/-", {}, LoadAxis::iap};
  state.fuel_target_slot = "A81/target_afr_iap/-";
  const TuneSession whole = build();
  ASSERT_EQ(whole.tables.size(), 2u);
  EXPECT_EQ(whole.tables[0].id, "fuel_iap");
  EXPECT_EQ(whole.tables[1].id, "tafr_iap");
  EXPECT_EQ(whole.tables[1].kind, "target_afr");
  EXPECT_EQ(whole.tables[1].unit, Unit::afr);
  EXPECT_EQ(build(args(std::nullopt, "A81/fuel_iap/-")).tables.size(), 2u);
  EXPECT_EQ(refusal(args(std::nullopt, "A81/target_afr_iap/-")),
            "Nothing to explain yet: run an analysis first");
}

// One applied set and two open ones. From the applied set only the accepted change counts, since
// the pending and rejected ones never reached the table.
TEST_F(TuneBuild, SetsInScopeAndTheirChanges) {
  state.tables["A81/fuel_iap/-"] = table("fuel_iap", 2, 2);
  state.tables["A81/ignition/gear3"] = table("ignition", 2, 2, 30.0, "gear3");
  // An applied set is kept whole; only its accepted change is in its table.
  state.applied_sets.push_back(
      set_of("fuel-1", "A81/fuel_iap/-", ChangeSource::fuel,
             {decided(cell(0, 0, 20, 21), ApprovalStatus::accepted), cell(0, 1, 20, 22),
              decided(cell(1, 0, 20, 19), ApprovalStatus::rejected)}));
  state.approvals["ign-3"] =
      set_of("ign-3", "A81/ignition/gear3", ChangeSource::ignition, {cell(1, 1, 30, 29)});
  // No table is pasted for this slot. If target sets were in scope, the build would be refused for
  // the missing table, so its success shows that they are left out.
  state.approvals["afr-2"] =
      set_of("afr-2", "A81/target_afr_iap/-", ChangeSource::afr_target, {cell(0, 0, 13, 12.5)});
  const TuneSession session = build();
  ASSERT_EQ(session.tables.size(), 2u);
  ASSERT_EQ(session.changes.size(), 2u);
  EXPECT_EQ(session.changes[0].id, "c1");
  EXPECT_EQ(session.changes[0].table_id, "fuel_iap");
  EXPECT_EQ(session.changes[0].after, 21.0);
  EXPECT_EQ(session.changes[1].id, "c2");
  EXPECT_EQ(session.changes[1].table_id, "ign_g3");
  EXPECT_EQ(session.tables[1].label, "Ignition Map, gear 3");
  EXPECT_EQ(session.summary.cells_changed, 2);
  EXPECT_EQ(session.summary.tables_touched, 2);
  EXPECT_FALSE(session.summary.changes_omitted);

  // Ids are given after the scope is applied, so the ignition change that was "c2" is now "c1". An
  // id means something only within its own session.
  const TuneSession narrowed = build(args(std::nullopt, "A81/ignition/gear3"));
  ASSERT_EQ(narrowed.changes.size(), 1u);
  EXPECT_EQ(narrowed.changes[0].id, "c1");
}

// The stored format 1 gives schema "/2" and format 0 gives "/1". The same state is built under
// both to show what the switch changes.
TEST_F(TuneBuild, FormatTwoTakesAdvancesAndCountsWhatTheBudgetCut) {
  state.tables["A81/ignition/-"] = table("ignition", 2, 2, 30.0);
  CellChange advance = cell(0, 0, 30, 30.5);
  ChangeMeta meta;
  meta.ign_base = 30.0;
  meta.ign_source = "logged_knock";
  advance.meta = meta;
  state.approvals["adv-1"] = set_of("adv-1", "A81/ignition/-", ChangeSource::ignition_advance,
                                    {advance, cell(0, 1, 30, 29), cell(1, 0, 30, 29.9)});
  // Under format 0 a set from this source does not count as an analysis, even though it also holds
  // plain retards.
  EXPECT_EQ(refusal(), "Nothing to explain yet: run an analysis first");

  state.session_format = 1;
  const TuneSession all = build();
  EXPECT_EQ(all.schema, "zavri.tunesession/2");
  ASSERT_EQ(all.changes.size(), 3u);
  EXPECT_EQ(all.changes[0].reason, "ignition_advance");
  EXPECT_EQ(all.changes[0].base, 30.0);
  EXPECT_EQ(all.changes[0].source, "logged_knock");
  EXPECT_EQ(all.changes[1].reason, "ignition_retard");
  EXPECT_FALSE(all.summary.changes_omitted);
  EXPECT_FALSE(all.inputs.limits.ignition_never_advance);
  EXPECT_EQ(all.inputs.limits.ignition_max_step_deg, 0.5);

  // The three changes are about 1.7%, 3.3% and 0.3% of 30. A budget of 2 drops the last, and the
  // advance stays first because the list order is kept.
  const TuneSession cut = build(args(2));
  ASSERT_EQ(cut.changes.size(), 2u);
  EXPECT_EQ(cut.summary.changes_omitted, 1);
  EXPECT_EQ(cut.changes[1].id, "c2");
  EXPECT_EQ(cut.changes[1].delta, -1.0);  // the retard of 0.1 left

  // Back in format 0 the advance set is out of scope again, so the new ignition set supplies the
  // changes.
  state.session_format = 0;
  state.approvals["ign-2"] = set_of("ign-2", "A81/ignition/-", ChangeSource::ignition,
                                    {cell(0, 0, 30, 29), cell(0, 1, 30, 28)});
  const TuneSession format_1 = build(args(1));
  EXPECT_EQ(format_1.schema, "zavri.tunesession/1");
  ASSERT_EQ(format_1.changes.size(), 1u);
  // The budget removed one of the two changes here as well, but this format does not report the
  // number.
  EXPECT_FALSE(format_1.summary.changes_omitted);
}

// The keys are NaN, about 500,000 (0.5% of 20) and 0. Even a change of nothing outranks the NaN,
// so columns 1 and 2 remain.
TEST_F(TuneBuild, ABudgetRanksANaNOldValueLast) {
  state.tables["A81/fuel_iap/-"] = table("fuel_iap", 1, 3);
  state.approvals["fuel-1"] =
      set_of("fuel-1", "A81/fuel_iap/-", ChangeSource::fuel,
             {cell(0, 0, kNaN, 21), cell(0, 1, 20, 20.1), cell(0, 2, 0, 0)});
  const TuneSession session = build(args(2));
  ASSERT_EQ(session.changes.size(), 2u);
  EXPECT_EQ(session.changes[0].col, 1);
  EXPECT_EQ(session.changes[1].col, 2);
}

TEST_F(TuneBuild, StaleFindingsAreSkipped) {
  state.tables["A81/etv/gear1"] = table("etv", 1, 2, 10.0, "gear1");
  state.tables["A81/fuel_iap/-"] = table("fuel_iap", 1, 1);
  // The table has one row and two columns. Column 5 and row 3 are outside it, so only the middle
  // finding gives a flag.
  state.etv_flags["A81/etv/gear1"] = {EtvFinding{"backwards", "m", 0, 5},
                                      EtvFinding{"jump_rpm", "m", 0, 1},
                                      EtvFinding{"backwards", "m", 3, 0}};
  FuelRun run{"A81/fuel_iap/-", {}, LoadAxis::iap};
  FuelCell noted;
  noted.error_pct = 3.0;
  noted.flags = {"clamped at 8%"};
  run.result.cells = {{noted, noted}};  // the second cell lies past the table
  state.last_fuel_run = run;
  const TuneSession session = build();
  ASSERT_EQ(session.flags.size(), 2u);
  EXPECT_EQ(session.flags[0].id, "f1");
  EXPECT_EQ(session.flags[0].kind, "etv_jump");
  // The value is read from the table itself, whose cells are all 10, as the finding carries none.
  EXPECT_EQ(session.flags[0].value, 10.0);
  EXPECT_EQ(session.flags[0].table_id, "etv_g1");
  EXPECT_EQ(session.flags[1].id, "f2");
  EXPECT_EQ(session.flags[1].kind, "limit_clamped");
  // Flag numbers run on across both tables, and skipped findings use up no number.
  EXPECT_EQ(session.summary.cells_flagged, 2);
}

// 198 ignition findings plus two notes on each of three fuel cells make 204 flags, four above the
// cap of 200. The ignition flags all stay and two fuel flags fill the rest.
TEST_F(TuneBuild, TheFlagCapDropsFuelRunFlagsFirst) {
  state.tables["A81/ignition/-"] = table("ignition", 1, 1, 30.0);
  state.tables["A81/fuel_iap/-"] = table("fuel_iap", 1, 5);
  std::vector<IgnitionFinding> findings(198);
  for (IgnitionFinding& finding : findings) {
    finding.value = 30;
    finding.suggestion = 29.5;
  }
  state.ignition_flags["A81/ignition/-"] = findings;
  FuelRun run{"A81/fuel_iap/-", {}, LoadAxis::iap};
  FuelCell noted;
  noted.error_pct = 3.0;
  noted.flags = {"only 4 samples", "leaning blocked above 80 kPa"};
  run.result.cells = {{noted, noted, noted}};
  state.last_fuel_run = run;
  const TuneSession session = build();
  ASSERT_EQ(session.flags.size(), 200u);
  // The suggestion is stored as a value, and the flag carries the difference: 29.5 - 30 = -0.5.
  EXPECT_EQ(session.flags[0].suggested_delta, -0.5);
  // Both remaining places go to the lean notes of two different cells, although each cell lists
  // its sample note first. Order within a cell therefore does not decide what is dropped.
  EXPECT_EQ(session.flags[198].kind, "lean_above_load");
  EXPECT_EQ(session.flags[199].kind, "lean_above_load");
  EXPECT_EQ(session.flags[199].id, "f200");
  // The ignition table has a single cell, so this total counts flags and not distinct cells.
  EXPECT_EQ(session.summary.cells_flagged, 200);
}

TEST_F(TuneBuild, HeaderFromTheBikeAndProfile) {
  state.tables["A81/etv/-"] = table("etv", 1, 1);
  state.etv_flags["A81/etv/-"] = {};
  // The model name is cut at 40 scalars: 39 letters and one two-byte "é", so the second one goes.
  state.bike.model = std::string(39, 'm') + "éé";
  state.bike.ecu_part_number = "38770-MKR-D21";
  const TuneSession session = build();
  EXPECT_EQ(session.session_id, "s-1");
  EXPECT_EQ(session.created_at, "2026-01-02T03:04:05Z");
  EXPECT_EQ(session.app.name, "gearloom");
  EXPECT_EQ(session.app.engine, "loom-engine 0.1.3");
  EXPECT_EQ(session.bike.platform, "SC82");
  EXPECT_EQ(session.bike.model, std::string(39, 'm') + "é");
  EXPECT_EQ(session.bike.ecu_part_number, "38770-MKR-D21");
  EXPECT_FALSE(session.bike.wrt_version);
  EXPECT_EQ(session.bike.profile.id, "sc82");
  EXPECT_EQ(session.sensor.wideband, "ZT-3");
  // A variant is added to the profile id in lower case. The word "unknown" in any mix of cases
  // counts as no variant and adds nothing.
  state.variant = "ABC-123";
  EXPECT_EQ(build().bike.profile.id, "sc82-abc-123");
  state.variant = "UnKnown";
  EXPECT_EQ(build().bike.profile.id, "sc82");
  EXPECT_EQ(build().bike.year, 2022);
  // A bike picked without a year carries none the session check takes.
  state.bike.year.reset();
  EXPECT_EQ(build().bike.year, 0);
}

// The holder starts empty and the first build fills it. Later builds with the same holder do not
// recompute, so after a change to the logs or filters a caller needs a new one.
TEST_F(TuneBuild, InputsAreComputedOnceForEveryBuild) {
  state.tables["A81/etv/-"] = table("etv", 1, 1);
  state.etv_flags["A81/etv/-"] = {};
  TuneInputsOnce inputs;
  ASSERT_TRUE(build_tune_session(state, args(), inputs).ok());
  ASSERT_TRUE(inputs.has_value());
  // A value no build would produce marks the stored inputs; finding it in the second session
  // proves the reuse, even with a different budget.
  inputs->filters.afr_min = 99.0;  // a later build reuses what the first made
  EXPECT_EQ(build_tune_session(state, args(1), inputs).value().inputs.filters.afr_min, 99.0);
}

}  // namespace
}  // namespace gearloom
