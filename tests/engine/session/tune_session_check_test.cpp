// The rules of the tune-session document: one table of documents, each the
// valid fixture bent in one way, with the Problems it must give in order.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/session/tune_session_check.h"
#include "tests/engine/session/tune_session_fixture.h"
#include "tests/engine/special_values.h"

namespace gearloom::testing {
namespace {

using Found = std::vector<std::pair<std::string, std::string>>;

// Runs validate_tune_session over bent documents and compares whole lists, so a missing, extra or
// reordered problem fails the case. Each case gets a fresh make_valid_session, changes it in
// place, and found_in flattens the result into pairs of path and rule that compare with ==. The
// cases rely on the fixture's positions: table 0 and change 0 are fuel, table 1 and change 1 are
// ignition, and flag 0 points at table 0. A second test calls the id and location-word helpers
// directly.
Found found_in(const TuneSession& session) {
  Found found;
  for (const Problem& p : validate_tune_session(session)) found.emplace_back(p.path, p.problem);
  return found;
}

// The fixture as schema /1: no advances, no version-2 members.
void make_version_1(TuneSession& s) {
  s.schema = std::string(kTuneSessionSchemaV1);
  // Version 1 demands this to be true and reports the step, total, changesOmitted, base and source
  // members as additional, so each of them has to be unset for the document to pass.
  s.inputs.limits.ignition_never_advance = true;
  s.inputs.limits.ignition_max_step_deg.reset();
  s.inputs.limits.ignition_max_total_deg.reset();
  s.summary.changes_omitted.reset();
  s.changes[1].base.reset();
  s.changes[1].source.reset();
  s.changes[1].reason = "ignition_outlier";
  // 30.0 to 29.5 is a retard, which the advance ban lets through. The delta is set with it because
  // it must equal after minus before.
  s.changes[1].after = 29.5;
  s.changes[1].delta = -0.5;
}

// Keeps delta in step with before and after, so that a case tests only the percentage it passes
// in. With the fixture's limit of 8.0, a change from 100 to 108.5 at 8.5 percent is over the
// limit, while 8.0000000005 is within the tolerance. With before at 0 no percentage can be worked
// out, so even 4.0 is not called inconsistent.
void set_fuel_change(ChangeOut& c, double before, double after, std::optional<double> pct) {
  c.before = before;
  c.after = after;
  c.delta = after - before;
  c.delta_pct = pct;
}

// An empty expected list means that the bent document is still valid. The name is what a failing
// case prints.
struct Case {
  const char* name;
  std::function<void(TuneSession&)> bend;
  Found expected;
};

const std::vector<Case>& cases() {
  // Built once on the first call and kept for the whole run, so the returned reference stays
  // valid.
  static const std::vector<Case> all = {
      {"valid version 2", [](TuneSession&) {}, {}},
      {"valid version 1", make_version_1, {}},
      {"unknown schema judged as version 1",
       [](TuneSession& s) { s.schema = "zavri.tunesession/3"; },
       {{"$.schema", "const"},
        {"$.inputs.limits.ignitionMaxStepDeg", "additional"},
        {"$.inputs.limits.ignitionMaxTotalDeg", "additional"},
        {"$.summary.changesOmitted", "additional"},
        {"$.changes[1].base", "additional"},
        {"$.changes[1].source", "additional"},
        {"$.changes[1].reason", "enum"},
        {"$.changes[1].delta", "ignition_never_advances"},
        {"$.inputs.limits.ignitionNeverAdvance", "const"}}},
      {"version 1 advance stops at never_advances",
       [](TuneSession& s) {
         // The advance of 0.3 would fit the version 2 step of 0.5, yet version 1 refuses it. Only
         // that one rule is reported; the base and source an advance needs in version 2 are not
         // asked for.
         make_version_1(s);
         s.changes[1].after = 30.3;
         s.changes[1].delta = 0.3;
       },
       {{"$.changes[1].delta", "ignition_never_advances"}}},
      {"advance over step and total",
       [](TuneSession& s) {
         // The step is 32.1 - 30.0 = 2.1, above 0.5. The total is measured from base, also 30.0,
         // so the same 2.1 breaks the 2.0 limit as well and is reported at after.
         s.changes[1].after = 32.1;
         s.changes[1].delta = 2.1;
       },
       {{"$.changes[1].delta", "over_step_advance"}, {"$.changes[1].after", "over_total_advance"}}},
      {"advance without base",
       [](TuneSession& s) { s.changes[1].base.reset(); },
       {{"$.changes[1].base", "missing"}}},
      {"advance from torque rollback",
       [](TuneSession& s) { s.changes[1].source = "torque_rollback"; },
       {{"$.changes[1].source", "advance_needs_source"}}},
      {"advance on a table not in degrees, without reason or source",
       [](TuneSession& s) {
         // The unit belongs to the table, but the problem is reported at the change that tries to
         // advance there.
         s.tables[1].unit = Unit::pct;
         s.changes[1].reason = "ignition_outlier";
         s.changes[1].source.reset();
       },
       {{"$.changes[1].unit", "advance_needs_deg"},
        {"$.changes[1].reason", "advance_needs_reason"},
        {"$.changes[1].source", "advance_needs_source"}}},
      {"version 2 advances without a step limit",
       [](TuneSession& s) { s.inputs.limits.ignition_max_step_deg.reset(); },
       {{"$.inputs.limits.ignitionMaxStepDeg", "range"},
        {"$.changes[1].delta", "over_step_advance"}}},
      {"total below step",
       [](TuneSession& s) { s.inputs.limits.ignition_max_total_deg = 0.4; },
       {{"$.inputs.limits.ignitionMaxTotalDeg", "range"},
        {"$.changes[1].after", "over_total_advance"}}},
      {"never advance set: limits not looked at",
       [](TuneSession& s) {
         // With advances forbidden the NaN step and the absent total bring no range problem,
         // unlike the two cases above. The fixture's advance is then the single thing reported.
         s.inputs.limits.ignition_never_advance = true;
         s.inputs.limits.ignition_max_step_deg = kNaN;
         s.inputs.limits.ignition_max_total_deg.reset();
       },
       {{"$.changes[1].delta", "ignition_never_advances"}}},
      {"ignition_advance reason on a fuel table",
       [](TuneSession& s) { s.changes[0].reason = "ignition_advance"; },
       {{"$.changes[0].reason", "ignition_advance_must_advance"}}},
      {"createdAt with a space for the T",
       [](TuneSession& s) { s.created_at = "2024-01-01 00:00:00Z"; },
       {{"$.createdAt", "format"}}},
      {"createdAt of 41 characters",
       [](TuneSession& s) { s.created_at = "2024-01-01T00:00:00Z" + std::string(21, '0'); },
       {{"$.createdAt", "format"}}},
      {"header, app, bike and sensor",
       [](TuneSession& s) {
         // Lengths are set just past what passes: a model of 41 characters fails here while one of
         // 40 passes below. The part number fails only for its lower case, since the same number
         // in capitals passes.
         s.session_id = "";
         s.app = AppInfo{"Gearloom", std::string(33, 'v'), ""};
         s.bike.platform = "SC77";
         s.bike.model = std::string(41, 'm');
         s.bike.year = 2019;
         s.bike.ecu_part_number = "38770-mkr-d21";
         s.bike.profile = ProfileRef{"caf\xc3\xa9", ""};
         s.bike.wrt_version = "";
         s.bike.log_box = std::string(41, 'b');
         s.sensor.afr_channels = 2;
       },
       {{"$.sessionId", "pattern"},
        {"$.app.name", "const"},
        {"$.app.version", "length"},
        {"$.app.engine", "length"},
        {"$.bike.platform", "const"},
        {"$.bike.model", "length"},
        {"$.bike.year", "range"},
        {"$.bike.ecuPartNumber", "pattern"},
        {"$.bike.profile.id", "pattern"},
        {"$.bike.profile.version", "length"},
        {"$.bike.wrtVersion", "length"},
        {"$.bike.logBox", "length"},
        {"$.sensor", "const"}}},
      {"year 2023", [](TuneSession& s) { s.bike.year = 2023; }, {{"$.bike.year", "range"}}},
      {"year 2020, 2022 and upper-case part number pass",
       [](TuneSession& s) {
         s.bike.year = 2020;
         s.bike.ecu_part_number = "38770-MKR-D21";
         s.bike.model = std::string(40, 'm');
       },
       {}},
      {"negative changesOmitted",
       [](TuneSession& s) { s.summary.changes_omitted = -1; },
       {{"$.summary.changesOmitted", "range"}}},
      {"no tables",
       [](TuneSession& s) { s.tables.clear(); },
       {{"$.tables", "count"},
        {"$.changes[0].tableId", "unknown_table"},
        {"$.changes[1].tableId", "unknown_table"},
        {"$.flags[0].tableId", "unknown_table"}}},
      {"three tables with one id; the same id on a change",
       [](TuneSession& s) {
         // The copies land at indexes 2 and 3, and each is reported against the first. Table 1
         // takes the id of change 0 without any problem, because table ids and change ids are
         // checked for repeats separately. Change 1 follows the rename so that it still finds its
         // table.
         s.tables.push_back(s.tables[0]);
         s.tables.push_back(s.tables[0]);
         s.tables[1].id = "fuel-1";
         s.changes[1].table_id = "fuel-1";
       },
       {{"$.tables[2].id", "duplicate"}, {"$.tables[3].id", "duplicate"}}},
      {"a repeated table id: changes and flags use the first table",
       [](TuneSession& s) {
         // This second table has one row, so row 1 of change 0 would be outside it. No
         // out_of_table is expected, which shows that the lookup stops at the first table with the
         // id.
         s.tables.push_back(make_table("fuel_iap_g1", "ignition", Unit::pct));
         s.tables.back().rows.breakpoints = {1.0};
       },
       {{"$.tables[2].id", "duplicate"}}},
      {"table members",
       [](TuneSession& s) {
         s.tables[0].id = "bad id";
         s.tables[0].kind = "Fuel_IAP";
         s.tables[0].label = std::string(81, 'l');
         s.tables[0].gear = 7;
         s.tables[0].mode = "";
         s.tables[0].rows.name = std::string(25, 'r');
         s.tables[0].cols.name = "";
         // The change and the flag follow the renamed table; otherwise each would add an
         // unknown_table problem.
         s.changes[0].table_id = "bad id";
         s.flags[0].table_id = "bad id";
       },
       {{"$.tables[0].id", "pattern"},
        {"$.tables[0].kind", "enum"},
        {"$.tables[0].label", "length"},
        {"$.tables[0].gear", "range"},
        {"$.tables[0].mode", "length"},
        {"$.tables[0].rows.name", "length"},
        {"$.tables[0].cols.name", "length"}}},
      {"breakpoints 0, 0",
       [](TuneSession& s) {
         // Equal neighbours are enough to fail; the values must rise at each step.
         s.tables[0].rows.breakpoints = {0.0, 0.0};
       },
       {{"$.tables[0].rows.breakpoints", "strictly_increasing"}}},
      {"breakpoints 0, NaN, 2",
       [](TuneSession& s) {
         // One NaN gives two problems: it is out of range, and it is neither above 0 nor below 2,
         // so the order check fails too.
         s.tables[0].cols.breakpoints = {0.0, kNaN, 2.0};
       },
       {{"$.tables[0].cols.breakpoints", "range"},
        {"$.tables[0].cols.breakpoints", "strictly_increasing"}}},
      {"65 breakpoints",
       [](TuneSession& s) {
         s.tables[1].rows.breakpoints.clear();
         // The values 0 to 64 rise properly, so only their number is at fault.
         for (int i = 0; i < 65; ++i) s.tables[1].rows.breakpoints.push_back(i);
       },
       {{"$.tables[1].rows.breakpoints", "count"}}},
      {"no breakpoints",
       [](TuneSession& s) { s.tables[0].rows.breakpoints.clear(); },
       {{"$.tables[0].rows.breakpoints", "count"},
        {"$.changes[0].row", "out_of_table"},
        {"$.flags[0].row", "out_of_table"}}},
      {"cells outside the table",
       [](TuneSession& s) {
         // Indexes start at 0 and the table has 3 rows and 2 columns, so row 3 and column 2 are
         // the first ones outside.
         s.changes[0].row = -1;
         s.changes[0].col = 2;
         s.flags[0].row = 3;
       },
       {{"$.changes[0].row", "out_of_table"},
        {"$.changes[0].col", "out_of_table"},
        {"$.flags[0].row", "out_of_table"}}},
      {"change id malformed and repeated",
       [](TuneSession& s) {
         // A malformed id still takes part in the search for repeats, so change 1 gets both
         // problems, the pattern first.
         s.changes[0].id = "a b";
         s.changes[1].id = "a b";
       },
       {{"$.changes[0].id", "pattern"},
        {"$.changes[1].id", "pattern"},
        {"$.changes[1].id", "duplicate"}}},
      {"change numbers",
       [](TuneSession& s) {
         ChangeOut& c = s.changes[0];
         c.reason = "smoothing";
         c.before = 2000000.0;
         // The infinite after and the NaN delta are reported by range alone; no after_minus_before
         // is expected on top of them.
         c.after = std::numeric_limits<double>::infinity();
         c.delta = kNaN;
         c.delta_pct = 1000.5;
         c.samples = 10000001;
         c.afr_measured = 4.9;
         c.afr_target = 25.1;
         c.afr_error_pct = -100.5;
         // This limit kind is valid in version 2 and so is missing from the expected list; the
         // next case shows version 1 refusing it.
         c.limit = LimitOut{"max_step_advance", 0.5, Unit::deg};
         c.source = "dyno";
         c.base = kNaN;
       },
       {{"$.changes[0].before", "range"},
        {"$.changes[0].after", "range"},
        {"$.changes[0].delta", "range"},
        {"$.changes[0].deltaPct", "range"},
        {"$.changes[0].deltaPct", "inconsistent"},
        {"$.changes[0].samples", "range"},
        {"$.changes[0].afrMeasured", "range"},
        {"$.changes[0].afrTarget", "range"},
        {"$.changes[0].afrErrorPct", "range"},
        {"$.changes[0].source", "enum"},
        {"$.changes[0].base", "range"}}},
      {"version 1 limit kind and base",
       [](TuneSession& s) {
         make_version_1(s);
         s.changes[0].limit = LimitOut{"max_step_advance", 0.5, Unit::deg};
         // In version 1 the base is reported twice: as additional for being there, then as range
         // for its value, with the limit kind in between.
         s.changes[0].base = std::numeric_limits<double>::infinity();
       },
       {{"$.changes[0].base", "additional"},
        {"$.changes[0].limit.kind", "enum"},
        {"$.changes[0].base", "range"}}},
      {"delta not after minus before, deltaPct inconsistent",
       [](TuneSession& s) {
         // After minus before is 52 - 50 = 2, so an error of 0.00001 is already too much. The
         // percentage should be near 2 / 50 = 4.0, and 4.02 is too far off.
         s.changes[0].delta = 2.00001;
         s.changes[0].delta_pct = 4.02;
       },
       {{"$.changes[0].delta", "after_minus_before"}, {"$.changes[0].deltaPct", "inconsistent"}}},
      {"before 0 is never inconsistent",
       [](TuneSession& s) { set_fuel_change(s.changes[0], 0.0, 2.0, 4.0); },
       {}},
      {"fuel change without deltaPct",
       [](TuneSession& s) { s.changes[0].delta_pct.reset(); },
       {{"$.changes[0].deltaPct", "missing"}}},
      {"fuel change over the pass limit",
       [](TuneSession& s) { set_fuel_change(s.changes[0], 100.0, 108.5, 8.5); },
       {{"$.changes[0].deltaPct", "over_fuel_limit"}}},
      {"fuel change within the limit's tolerance",
       [](TuneSession& s) { set_fuel_change(s.changes[0], 100.0, 108.0000000005, 8.0000000005); },
       {}},
      {"flag members",
       [](TuneSession& s) {
         s.flags.push_back(s.flags[0]);
         // The reference is last used before the next push_back, which may move the vector's
         // storage and leave it dangling.
         FlagOut& f = s.flags[1];
         f.kind = "etv_slip";
         f.advisory = false;
         // Flag 1 has no suggested value, so a delta on its own is reported. Flag 2 has one, but
         // 13.0 - 12.0 is 1.0 and not 1.1.
         f.suggested_delta = 1.0;
         f.table_id = "nowhere";
         s.flags.push_back(s.flags[0]);
         s.flags[2].id = "etv-4";
         s.flags[2].suggested = 13.0;
         s.flags[2].suggested_delta = 1.1;
         // Two flags were added to the fixture's one; without this the summary would add a
         // count_mismatch.
         s.summary.cells_flagged = 3;
       },
       {{"$.flags[1].id", "duplicate"},
        {"$.flags[1].kind", "enum"},
        {"$.flags[1].advisory", "const"},
        {"$.flags[1].suggestedDelta", "suggested_minus_value"},
        {"$.flags[1].tableId", "unknown_table"},
        {"$.flags[2].suggestedDelta", "suggested_minus_value"}}},
      {"flag suggesting an advance within the step",
       [](TuneSession& s) {
         // The suggestion is 30.4 - 30.0 = 0.4 of advance, under the step of 0.5. It may come
         // without a suggested_delta.
         s.flags[0].table_id = "ign_g1";
         s.flags[0].value = 30.0;
         s.flags[0].suggested = 30.4;
       },
       {}},
      {"flag suggesting an advance over the step",
       [](TuneSession& s) {
         // With the step at 0.3 the fixture's own advance of 0.5 would fail too, so change 1 is
         // lowered to 0.3. That leaves the flag's 0.4 as the only breach, reported under the same
         // rule name as a full ban even though advances are allowed here.
         s.inputs.limits.ignition_max_step_deg = 0.3;
         s.changes[1].after = 30.3;
         s.changes[1].delta = 0.3;
         s.flags[0].table_id = "ign_g1";
         s.flags[0].value = 30.0;
         s.flags[0].suggested = 30.4;
       },
       {{"$.flags[0].suggested", "ignition_never_advances"}}},
      {"flag suggesting an advance under version 1",
       [](TuneSession& s) {
         // Under version 1 a suggested advance is refused whatever its size: the 0.4 that passed
         // above fails here.
         make_version_1(s);
         s.flags[0].table_id = "ign_g1";
         s.flags[0].value = 30.0;
         s.flags[0].suggested = 30.4;
       },
       {{"$.flags[0].suggested", "ignition_never_advances"}}},
      {"log channels",
       [](TuneSession& s) {
         // "GPS Lat" is refused as a location, while "gps_lat" passes. The last two names fail on
         // length, being too long and empty.
         s.inputs.logs[0].channels = {
             ChannelOut{"GPS Lat", Unit::deg}, ChannelOut{"gps_lat", Unit::deg},
             ChannelOut{std::string(33, 'c'), Unit::raw}, ChannelOut{"", Unit::raw}};
       },
       {{"$.inputs.logs[0].channels[0].name", "location"},
        {"$.inputs.logs[0].channels[2].name", "length"},
        {"$.inputs.logs[0].channels[3].name", "length"}}},
      {"log members",
       [](TuneSession& s) {
         // Only the copy is bent, so each path must carry index 1. The next case repeats one log
         // 13 times and gets just a count problem: log ids may repeat, unlike those of tables,
         // changes and flags.
         s.inputs.logs.push_back(s.inputs.logs[0]);
         LogMeta& log = s.inputs.logs[1];
         log.id = "";
         log.source = "wrt_xml";
         log.duration_s = 86400.5;
         log.sample_hz = kNaN;
         log.channels.clear();
       },
       {{"$.inputs.logs[1].id", "pattern"},
        {"$.inputs.logs[1].source", "enum"},
        {"$.inputs.logs[1].durationS", "range"},
        {"$.inputs.logs[1].sampleHz", "range"},
        {"$.inputs.logs[1].channels", "count"}}},
      {"13 logs with one id",
       [](TuneSession& s) { s.inputs.logs.resize(13, s.inputs.logs[0]); },
       {{"$.inputs.logs", "count"}}},
      {"filters and limits",
       [](TuneSession& s) {
         s.inputs.filters = FiltersOut{-1.0, 4.0, 26.0, 2001.0, false, false, false, false};
         s.inputs.limits.max_fuel_pct_per_pass = 8.5;
         s.inputs.limits.min_samples_per_cell = 0;
         s.inputs.limits.no_lean_above_kpa = 401.0;
         s.inputs.limits.max_smooth_delta = -1.0;
         // The change stays at 4 percent, so the pass limit is reported for its own range and not
         // for any change that breaks it.
         set_fuel_change(s.changes[0], 50.0, 52.0, 4.0);
       },
       {{"$.inputs.filters.coolantMinC", "range"},
        {"$.inputs.filters.afrMin", "range"},
        {"$.inputs.filters.afrMax", "range"},
        {"$.inputs.filters.transportDelayMs", "range"},
        {"$.inputs.limits.maxFuelPctPerPass", "range"},
        {"$.inputs.limits.minSamplesPerCell", "range"},
        {"$.inputs.limits.noLeanAboveKpa", "range"},
        {"$.inputs.limits.maxSmoothDelta", "range"}}},
      {"summary counts",
       [](TuneSession& s) {
         // The fixture holds 2 changes and 1 flag, so 3 and 0 both disagree with the lists. The
         // touched tables are reported for range only.
         s.summary.cells_changed = 3;
         s.summary.cells_flagged = 0;
         s.summary.tables_touched = -1;
       },
       {{"$.summary.cellsChanged", "count_mismatch"},
        {"$.summary.cellsFlagged", "count_mismatch"},
        {"$.summary.tablesTouched", "range"}}},
      {"25 tables touched",
       [](TuneSession& s) { s.summary.tables_touched = 25; },
       {{"$.summary.tablesTouched", "range"}}},
      {"lists over their sizes are still walked",
       [](TuneSession& s) {
         // The totals become 2 + 24 = 26 tables, 2 + 399 = 401 changes and 1 + 200 = 201 flags,
         // each over its limit. The added changes and flags all use table t0, so they bring no
         // unknown_table problem.
         for (int i = 0; i < 24; ++i) {
           s.tables.push_back(make_table("t" + std::to_string(i), "other", Unit::raw));
         }
         for (int i = 0; i < 399; ++i) {
           s.changes.push_back(make_change("c" + std::to_string(i), "t0", 1.0, 2.0));
         }
         for (int i = 0; i < 200; ++i) {
           s.flags.push_back(make_flag("f" + std::to_string(i), "t0", 1.0));
         }
         // The fault sits in the last flag, index 200, so it is found only if checking goes on
         // past the size limit.
         s.flags.back().advisory = false;
         // The counts must match the oversized lists, or count_mismatch problems would join the
         // expected ones.
         s.summary.cells_changed = 401;
         s.summary.cells_flagged = 201;
       },
       {{"$.tables", "count"},
        {"$.changes", "count"},
        {"$.flags", "count"},
        {"$.flags[200].advisory", "const"}}},
  };
  return all;
}

TEST(TuneSessionCheck, EachDocumentGivesItsProblemsInOrder) {
  for (const Case& c : cases()) {
    // A new session for each case keeps one bend from leaking into the next.
    TuneSession session = make_valid_session();
    c.bend(session);
    EXPECT_EQ(found_in(session), c.expected) << c.name;
  }
}

TEST(TuneSessionCheck, IdPatternAndLocationWords) {
  EXPECT_TRUE(is_session_id("a.b:c-d_9"));
  // 48 characters is the longest id accepted; the next line fails with one more.
  EXPECT_TRUE(is_session_id(std::string(48, 'x')));
  EXPECT_FALSE(is_session_id(std::string(49, 'x')));
  EXPECT_FALSE(is_session_id(""));
  EXPECT_FALSE(is_session_id("a/b"));
  // Words come out in lower case, and the hyphen, space, brackets and slash only separate them.
  EXPECT_EQ(split_words("GPS-Speed (km/h)"), (std::vector<std::string>{"gps", "speed", "km", "h"}));
  // One location word is enough, in any case and with other words around it. In the last name the
  // "é" after "Lat" does not hide the word.
  for (const char* name :
       {"GPS Lat", "Latitude", "gps-speed", "Position (deg)", "lng", "Lat\xc3\xa9"}) {
    EXPECT_TRUE(names_location(name)) << name;
  }
  // Whole words are matched, not parts: "Lateral" begins with "lat" and "Relocation" contains
  // "location", yet both pass as harmless names.
  for (const char* name : {"gps_lat", "Lateral G", "Relocation", ""}) {
    EXPECT_FALSE(names_location(name)) << name;
  }
}

}  // namespace
}  // namespace gearloom::testing
