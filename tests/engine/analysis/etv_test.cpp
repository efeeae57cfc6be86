// The ETV check: findings along the grip and across engine speeds, the
// evened-out proposal and its rounding, the settings reader, the reasons of
// the proposed changes, and "etv.check" through the engine's operations up to
// applying (or refusing) the proposal.
#include "engine/analysis/etv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tests/engine/engine_fixture.h"
#include "tests/engine/special_values.h"

namespace gearloom::testing {
namespace {

// Works from bare tables up to a stored approval set. check_etv_table gets literal rows, and
// finding_lines flattens its findings to text so that kind, cell, message and order are compared
// in one step. The operation tests paste a table under a variant, run `etv.check` on its slot and
// read the reply, the fixture's state or both; one goes on to accept changes and apply them, where
// the order of the calls decides between a refusal and a success.
constexpr const char* kEvenedOut =
    "Evened out with neighbours so opening never drops with more grip (line total unchanged)";

// Cells as the reply writes them (NaN as null), so tables compare in one go.
std::string cells_text(const Rows& rows) { return write_json(Json(rows)); }

// "kind@row,col: message" per finding, in order.
std::vector<std::string> finding_lines(const std::vector<EtvFinding>& findings) {
  std::vector<std::string> out;
  for (const EtvFinding& f : findings) {
    out.push_back(f.kind + "@" + fmt_uint(f.row) + "," + fmt_uint(f.col) + ": " + f.message);
  }
  return out;
}

std::vector<std::string> finding_lines(const Json& flags) {
  std::vector<std::string> out;
  for (const Json& f : flags) {
    out.push_back(f["kind"].get<std::string>() + "@" + fmt_uint(f["row"].get<std::uint64_t>()) +
                  "," + fmt_uint(f["col"].get<std::uint64_t>()) + ": " +
                  f["message"].get<std::string>());
  }
  return out;
}

// ---- check_etv_table -------------------------------------------------------------

struct CheckCase {
  const char* name;
  Rows table;
  GripAxis axis;
  std::uint64_t decimals;
  Rows proposed;
  std::vector<std::string> findings;
};

// Evening out walks each line of grip and merges a cell into the block before it while that block
// has the larger mean; all cells of a block then take the mean. In {1, 3, 2, 2, 5}, 3 and 2 become
// 2.5, the next 2 is lower still, so the three share 7 / 3, written 2.3, and 5 stays. The findings
// describe the table as given, before this.
TEST(EtvCheck, FindsStepsAndEvensLinesOut) {
  // With `cols` each row is a line of increasing grip, and with `rows` each column is; RPM steps
  // are taken between neighbouring lines at the same position.
  const GripAxis cols = GripAxis::cols;
  const GripAxis rows = GripAxis::rows;
  // A line rounds to the nearest value, halves away from zero, unless its total would clearly
  // rise; then the line rounds down. {10, 11, 10} evens to 10, 10.5, 10.5, which would round to a
  // total of 32 over the original 31, so it becomes 10, 10, 10. In {-1, -2, 0.6} the block's -1.5
  // goes to -2 and the total falls from -2.4 to -3, so 0.6 may round up to 1.
  const std::vector<CheckCase> cases = {
      {"dip evens to the pair's mean; a step of exactly the limit is no jump",
       {{10, 20, 15, 30}},
       cols,
       1,
       {{10, 17.5, 17.5, 30}},
       {"backwards@0,2: Opening drops from 20 to 15 with more grip"}},
      {"half away from zero would raise the total, so the line rounds down",
       {{10, 11, 10}},
       cols,
       0,
       {{10, 10, 10}},
       {"backwards@0,2: Opening drops from 11 to 10 with more grip"}},
      {"two cells round down together",
       {{3, 2}},
       cols,
       0,
       {{2, 2}},
       {"backwards@0,1: Opening drops from 3 to 2 with more grip"}},
      {"negative halves round away from zero and the other cells round to nearest",
       {{-1, -2, 0.6}},
       cols,
       0,
       {{-2, -2, 1}},
       {"backwards@0,1: Opening drops from -1 to -2 with more grip"}},
      {"a block keeps merging while the one below has the larger mean",
       {{1, 3, 2, 2, 5}},
       cols,
       1,
       {{1, 2.3, 2.3, 2.3, 5}},
       {"backwards@0,2: Opening drops from 3 to 2 with more grip"}},
      {"a drop larger than the limit is backwards and a jump on the same cell",
       {{40, 20}},
       cols,
       1,
       {{30, 30}},
       {"backwards@0,1: Opening drops from 40 to 20 with more grip",
        "jump@0,1: Step of -20.0 along grip (limit 15)"}},
      {"a rise over the limit is a jump and needs no evening out",
       {{0, 15.05}},
       cols,
       2,
       {{0, 15.05}},
       {"jump@0,1: Step of 15.1 along grip (limit 15)"}},
      {"a drop within the tolerance is no finding but is still evened",
       {{10, 10 - 1e-10}},
       cols,
       1,
       {{10, 10}},
       {}},
      {"NaN gives no finding and keeps the blocks on either side apart",
       {{5, kNaN, 3}},
       cols,
       1,
       {{5, kNaN, 3}},
       {}},
      {"NaN at the start leaves the rest of the line to be evened",
       {{kNaN, 4, 2}},
       cols,
       0,
       {{kNaN, 3, 3}},
       {"backwards@0,2: Opening drops from 4 to 2 with more grip"}},
      {"grip along columns: line findings first, then RPM steps position by position",
       {{0, 0}, {20, 20}, {40, 20}},
       cols,
       1,
       {{0, 0}, {20, 20}, {30, 30}},
       {"backwards@2,1: Opening drops from 40 to 20 with more grip",
        "jump@2,1: Step of -20.0 along grip (limit 15)",
        "jump_rpm@1,0: Step of 20.0 between neighbouring RPM cells (limit 15)",
        "jump_rpm@2,0: Step of 20.0 between neighbouring RPM cells (limit 15)",
        "jump_rpm@1,1: Step of 20.0 between neighbouring RPM cells (limit 15)"}},
      {"grip along rows: each column is a line walked downward",
       {{0, 0}, {20, 20}, {40, 20}},
       rows,
       1,
       {{0, 0}, {20, 20}, {40, 20}},
       {"jump@1,0: Step of 20.0 along grip (limit 15)",
        "jump@2,0: Step of 20.0 along grip (limit 15)",
        "jump@1,1: Step of 20.0 along grip (limit 15)",
        "jump_rpm@2,1: Step of -20.0 between neighbouring RPM cells (limit 15)"}},
      {"grip along rows evens a column, not a row",
       {{10, 5}, {8, 6}},
       rows,
       0,
       {{9, 5}, {9, 6}},
       {"backwards@1,0: Opening drops from 10 to 8 with more grip"}},
      {"NaN never steps to its neighbouring line",
       {{kNaN, 0}, {30, 30}},
       cols,
       1,
       {{kNaN, 0}, {30, 30}},
       {"jump_rpm@1,1: Step of 30.0 between neighbouring RPM cells (limit 15)"}},
      {"no cells", {}, cols, 1, {}, {}},
      {"rows without cells", {{}, {}}, rows, 1, {{}, {}}, {}},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    EtvConfig config;
    config.grip_axis = c.axis;
    const EtvResult result = check_etv_table(c.table, c.decimals, config);
    EXPECT_EQ(cells_text(result.proposed), cells_text(c.proposed));
    EXPECT_EQ(finding_lines(result.findings), c.findings);
  }
}

TEST(EtvCheck, ThresholdAndToleranceComeFromTheConfig) {
  // The steps are -0.5 and 6.5, and a step equal to its limit passes. With threshold 6 and
  // tolerance 0.5 the drop is just tolerated and the rise is a jump; with 6.5 and 0.4 the rise is
  // just at the limit and the drop is reported.
  const Rows table = {{10, 9.5, 16}};
  EXPECT_EQ(finding_lines(check_etv_table(table, 1, {GripAxis::cols, 6.0, 0.5}).findings),
            std::vector<std::string>{"jump@0,2: Step of 6.5 along grip (limit 6)"});
  EXPECT_EQ(finding_lines(check_etv_table(table, 1, {GripAxis::cols, 6.5, 0.4}).findings),
            std::vector<std::string>{"backwards@0,1: Opening drops from 10 to 9.5 with more grip"});
}

TEST(EtvCheck, MeansCoverEveryCellBeforeAndAfter) {
  const EtvConfig by_rows{GripAxis::cols, 15.0, 1e-9};
  // The row of zeros counts as well, so the divisor is six cells. The first row rounds down from
  // 31 to 30, and the loss shows in mean_after.
  const EtvResult rounded_down = check_etv_table({{10, 11, 10}, {0, 0, 0}}, 0, by_rows);
  EXPECT_DOUBLE_EQ(rounded_down.mean_before, 31.0 / 6.0);
  EXPECT_DOUBLE_EQ(rounded_down.mean_after, 30.0 / 6.0);

  const EtvResult with_nan = check_etv_table({{1, kNaN}}, 0, EtvConfig{});
  EXPECT_TRUE(std::isnan(with_nan.mean_before));
  EXPECT_TRUE(std::isnan(with_nan.mean_after));

  // With no cells the means are 0, not the NaN that 0 / 0 would give.
  const EtvResult empty = check_etv_table({}, 1, EtvConfig{});
  EXPECT_EQ(empty.mean_before, 0.0);
  EXPECT_EQ(empty.mean_after, 0.0);
}

// ---- Settings --------------------------------------------------------------------

TEST(EtvConfigReader, ReadsWholeRecordsOnly) {
  struct Case {
    const char* name;
    Json value;
    std::optional<EtvConfig> expected;
  };
  Json twice = {{"grip_axis", "cols"}, {"jump_threshold", 10}, {"tolerance", 0.5}};
  // An object holds one value per key, so a repeated field is expressed as a discarded value,
  // which has to void the whole record.
  twice["tolerance"] = Json(Json::value_t::discarded);
  // The axis may be a lower-case name or an object with that name as its one member and null as
  // its value; a value of 1 or a second member is refused. The fields are required together, and
  // the array form needs exactly three entries in field order.
  const std::vector<Case> cases = {
      {"object",
       {{"grip_axis", "cols"}, {"jump_threshold", 10}, {"tolerance", 0.5}},
       EtvConfig{GripAxis::cols, 10, 0.5}},
      {"other keys ignored",
       {{"grip_axis", "rows"}, {"jump_threshold", 2.5}, {"tolerance", 0}, {"extra", "x"}},
       EtvConfig{GripAxis::rows, 2.5, 0}},
      {"axis as a one-member object",
       {{"grip_axis", {{"cols", nullptr}}}, {"jump_threshold", 1}, {"tolerance", 1}},
       EtvConfig{GripAxis::cols, 1, 1}},
      {"array in field order", Json::array({"cols", 8, 0.25}), EtvConfig{GripAxis::cols, 8, 0.25}},
      {"missing tolerance", {{"grip_axis", "cols"}, {"jump_threshold", 10}}, std::nullopt},
      {"jump_threshold alone", {{"jump_threshold", 10}}, std::nullopt},
      {"threshold as text",
       {{"grip_axis", "cols"}, {"jump_threshold", "10"}, {"tolerance", 0.5}},
       std::nullopt},
      {"axis name in another case",
       {{"grip_axis", "Cols"}, {"jump_threshold", 10}, {"tolerance", 0.5}},
       std::nullopt},
      {"axis object with a value",
       {{"grip_axis", {{"cols", 1}}}, {"jump_threshold", 10}, {"tolerance", 0.5}},
       std::nullopt},
      {"axis object with two members",
       {{"grip_axis", {{"cols", nullptr}, {"rows", nullptr}}},
        {"jump_threshold", 10},
        {"tolerance", 0.5}},
       std::nullopt},
      {"a field given twice", twice, std::nullopt},
      {"array too short", Json::array({"cols", 8}), std::nullopt},
      {"array too long", Json::array({"cols", 8, 0.25, 1}), std::nullopt},
      {"null", nullptr, std::nullopt},
      {"text", "cols", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<EtvConfig> got = read_etv_config(&c.value);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_EQ(got->grip_axis, c.expected->grip_axis);
    EXPECT_EQ(got->jump_threshold, c.expected->jump_threshold);
    EXPECT_EQ(got->tolerance, c.expected->tolerance);
  }
  EXPECT_FALSE(read_etv_config(nullptr).has_value());
}

// ---- Reasons ----------------------------------------------------------------------

TEST(EtvReasons, FirstFindingOnTheCellNamesTheChange) {
  // Text and meta are chosen by different rules. The text is the first finding's message, so (0,
  // 2) says `drops`; the meta becomes etv_step as soon as the cell has a jump of either kind, even
  // after a backwards finding. A cell without findings got its change from evening out alone and
  // takes that sentence with etv_monotonic.
  const std::vector<EtvFinding> findings = {
      {"backwards", "drops", 0, 2},
      {"jump", "steps", 0, 2},
      {"backwards", "drops again", 1, 1},
      {"jump_rpm", "rpm step", 1, 0},
  };
  struct Case {
    std::size_t row;
    std::size_t col;
    std::string text;
    const char* etv_reason;
  };
  const std::vector<Case> cases = {
      {0, 2, "drops", "etv_step"},         {1, 1, "drops again", "etv_monotonic"},
      {1, 0, "rpm step", "etv_step"},      {0, 1, kEvenedOut, "etv_monotonic"},
      {2, 0, kEvenedOut, "etv_monotonic"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt_uint(c.row) + "," + fmt_uint(c.col));
    EXPECT_EQ(etv_change_text(findings, c.row, c.col), c.text);
    // Comparing the JSON of a meta with one field set also shows that no other written field was
    // filled in.
    ChangeMeta only_reason;
    only_reason.etv_reason = c.etv_reason;
    EXPECT_EQ(change_meta_to_json(etv_change_reason(findings, c.row, c.col)),
              change_meta_to_json(only_reason));
  }
}

// A table not square, with several findings on most cells: the index answers
// every cell as the scan of all findings does, on both grip axes.
TEST(EtvReasons, IndexAnswersEveryCellAsTheScanDoes) {
  Rows table(7, Row(11));
  for (std::size_t r = 0; r < table.size(); ++r) {
    for (std::size_t c = 0; c < table[r].size(); ++c) {
      // Two 50s are never side by side, so neighbours differ by 40 or 80 and each step exceeds the
      // limit of 15 except at the NaN below. Cells thus collect findings from both directions,
      // where picking the first one matters.
      table[r][c] = (r * c) % 5 == 1 ? 50.0 : (r + c) % 2 == 0 ? 10.0 : 90.0;
    }
  }
  table[3][4] = kNaN;
  for (const GripAxis axis : {GripAxis::rows, GripAxis::cols}) {
    SCOPED_TRACE(axis == GripAxis::rows ? "rows" : "cols");
    const EtvResult result = check_etv_table(table, 1, EtvConfig{axis, 15.0, 1e-9});
    ASSERT_GT(result.findings.size(), 2 * 7 * 11u);
    const EtvFindingIndex index = index_etv_findings(result.findings, 7, 11);
    for (std::size_t r = 0; r < 7; ++r) {
      for (std::size_t c = 0; c < 11; ++c) {
        SCOPED_TRACE(fmt_uint(r) + "," + fmt_uint(c));
        EXPECT_EQ(etv_change_text(index, r, c), etv_change_text(result.findings, r, c));
        EXPECT_EQ(change_meta_to_json(etv_change_reason(index, r, c)),
                  change_meta_to_json(etv_change_reason(result.findings, r, c)));
      }
    }
  }
}

TEST(EtvFindingsText, WritesTheBytesOfTheJsonForms) {
  const std::vector<std::vector<EtvFinding>> lists = {
      {},
      {{"backwards", "Opening drops from 20 to 15 with more grip", 17, 27},
       {"jump_rpm", "quote \" and line\nend \xFF", 0, 0}},
  };
  for (const std::vector<EtvFinding>& findings : lists) {
    Json json = Json::array();
    for (const EtvFinding& finding : findings) json.push_back(write_etv_finding(finding));
    // The outer array is opened and left open: write_etv_findings adds a complete array of its
    // own, so the expected text is one `[` followed by the JSON form.
    CompactWriter text;
    text.begin_array();
    write_etv_findings(text, findings);
    EXPECT_EQ(text.take(), "[" + write_json(json));
  }
}

// ---- "etv.check" ------------------------------------------------------------------

using EtvOp = EngineTest;

constexpr const char* kSlot = "A81/etv/gear1";

// The shape of the ETV table, every cell 0 except the given ones.
struct Cell {
  std::size_t row;
  std::size_t col;
  const char* text;
};

std::string etv_table(const std::vector<Cell>& cells) {
  // 18 by 29 gives 522 cells, the divisor behind the 75.0 / 522.0 expected further down.
  std::vector<std::vector<std::string>> grid(18, std::vector<std::string>(29, "0"));
  for (const Cell& c : cells) grid[c.row][c.col] = c.text;
  std::string text;
  for (const auto& row : grid) {
    for (std::size_t c = 0; c < row.size(); ++c) text += (c > 0 ? "\t" : "") + row[c];
    text += "\r\n";
  }
  return text;
}

// The grip line of the last row ends 10, 20, 15, 30: total 75, one dip.
std::string dipped_table() {
  // The row above stays 0, so the RPM steps here are 10, 20, 15 and 30; against the limit of 15
  // the second and fourth are jumps and the third is not.
  return etv_table({{17, 25, "10"}, {17, 26, "20"}, {17, 27, "15"}, {17, 28, "30"}});
}

void paste_etv(EngineTest& t, const std::string& variant, const std::string& text) {
  // The variant goes first because it becomes the front part of the slot key; pasted before it,
  // the table would be kept under another key.
  t.ok("garage.set_variant", {{"variant", variant}});
  EXPECT_EQ(
      t.ok("table.paste", {{"table_id", "etv"}, {"instance", "gear1"}, {"text", text}})["accepted"],
      true);
}

void decide(EngineTest& t, int row, int col) {
  t.ok("approval.set", {{"id", "etv-1"}, {"row", row}, {"col", col}, {"status", "accepted"}});
}

TEST_F(EtvOp, EvensTheDipAndRefusesToRaiseTheOverallOpening) {
  paste_etv(*this, "A81", dipped_table());
  Json reply = ok("etv.check", {{"slot", kSlot}});

  EXPECT_EQ(finding_lines(reply["flags"]),
            (std::vector<std::string>{
                "backwards@17,27: Opening drops from 20 to 15 with more grip",
                "jump_rpm@17,26: Step of 20.0 between neighbouring RPM cells (limit 15)",
                "jump_rpm@17,28: Step of 30.0 between neighbouring RPM cells (limit 15)"}));
  EXPECT_EQ(reply["mean_before"], 75.0 / 522.0);
  EXPECT_EQ(reply["mean_after"], 75.0 / 522.0);
  const Json& set = reply["approval"];
  EXPECT_EQ(set["id"], "etv-1");
  EXPECT_EQ(set["kind"], "etv");
  EXPECT_EQ(set["source"], "etv");
  EXPECT_EQ(set["decimals"], 1);
  ASSERT_EQ(set["changes"].size(), 2u);
  // Two cells of one block, two reasons: the lowered one carries an RPM step, the raised one a
  // drop, so their texts and metas differ.
  const Json& lowered = set["changes"][0];
  const Json& raised = set["changes"][1];
  EXPECT_EQ(lowered["col"], 26);
  EXPECT_EQ(lowered["old"], 20.0);
  EXPECT_EQ(lowered["proposed"], 17.5);
  EXPECT_EQ(lowered["reason"], "Step of 20.0 between neighbouring RPM cells (limit 15)");
  EXPECT_EQ(lowered["meta"]["etv_reason"], "etv_step");
  EXPECT_EQ(raised["col"], 27);
  EXPECT_EQ(raised["old"], 15.0);
  EXPECT_EQ(raised["proposed"], 17.5);
  EXPECT_EQ(raised["reason"], "Opening drops from 20 to 15 with more grip");
  EXPECT_EQ(raised["meta"]["etv_reason"], "etv_monotonic");
  EXPECT_EQ(finding_lines(state.etv_flags.at(kSlot)), finding_lines(reply["flags"]));

  // Just the raised cell is accepted at first, which would lift the line from 75 to 10 + 20 + 17.5
  // + 30 = 77.5. The apply step is judged on the accepted changes, not on the whole proposal.
  decide(*this, 17, 27);
  Json refused = ok("approval.apply", {{"id", "etv-1"}});
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["violations"],
            Json::array({{{"row", 0},
                          {"col", 0},
                          {"message",
                           "Refused: overall throttle opening would rise (75.000 -> 77.500)"}}}));
  // A refused apply writes no edited table, and the set stays usable: the next calls accept the
  // other cell and apply it.
  EXPECT_FALSE(state.tables.at(kSlot).edited.has_value());

  decide(*this, 17, 26);
  EXPECT_EQ(ok("approval.apply", {{"id", "etv-1"}}),
            Json({{"ok", true}, {"applied", 2}, {"slot", kSlot}}));
  const Row& last = state.tables.at(kSlot).edited->at(17);
  EXPECT_EQ(Row(last.begin() + 25, last.end()), (Row{10, 17.5, 17.5, 30}));

  // The evened line needs nothing more; the check still stores an empty set.
  Json again = ok("etv.check", {{"slot", kSlot}});
  EXPECT_EQ(again["approval"]["id"], "etv-2");
  EXPECT_EQ(again["approval"]["changes"], Json::array());
  // Column 27 was at 15, exactly the limit; raised to 17.5 it gains an RPM finding that the first
  // check did not have. Evening out looks along the grip only and does not remove steps between
  // lines.
  const std::vector<std::string> steps = {
      "jump_rpm@17,26: Step of 17.5 between neighbouring RPM cells (limit 15)",
      "jump_rpm@17,27: Step of 17.5 between neighbouring RPM cells (limit 15)",
      "jump_rpm@17,28: Step of 30.0 between neighbouring RPM cells (limit 15)"};
  EXPECT_EQ(finding_lines(again["flags"]), steps);
  EXPECT_EQ(finding_lines(state.etv_flags.at(kSlot)), steps);
  EXPECT_TRUE(state.approvals.contains("etv-2"));
}

TEST_F(EtvOp, ConfigDecidesTheGripAxisOnlyWhenGiven) {
  // A31 learns small shapes, so the grip axis shows in a 2 x 4 table whose
  // first row dips and whose columns all rise.
  paste_etv(*this, "A31", "10\t20\t15\t30\r\n12\t25\t40\t45\r\n");
  const std::string slot = "A31/etv/gear1";
  // Reading the same cells on the other axis changes what is reported: 20 to 15 is a drop only
  // along a row, and 15 to 40 is an RPM step for `cols` but a step along grip for `rows`. No other
  // step exceeds 15.
  const std::string row_dip = "backwards@0,2: Opening drops from 20 to 15 with more grip";
  const std::string rpm_jump =
      "jump_rpm@1,2: Step of 25.0 between neighbouring RPM cells (limit 15)";
  const std::string col_jump = "jump@1,2: Step of 25.0 along grip (limit 15)";
  struct Case {
    const char* name;
    std::optional<Json> config;
    std::vector<std::string> flags;
  };
  // A missing or null config takes the axis from the profile, while a config that is present but
  // incomplete or of the wrong type falls back to the built-in defaults, whose axis is `rows`. The
  // partial one's threshold of 10 is dropped too; otherwise the step from 30 to 45 would be
  // flagged.
  const std::vector<Case> cases = {
      {"no config: the profile's cols", std::nullopt, {row_dip, rpm_jump}},
      {"null config: the profile's cols", Json(nullptr), {row_dip, rpm_jump}},
      {"complete config naming rows",
       Json{{"grip_axis", "rows"}, {"jump_threshold", 15}, {"tolerance", 1e-9}},
       {col_jump}},
      {"complete config naming cols as an array",
       Json::array({"cols", 15, 1e-9}),
       {row_dip, rpm_jump}},
      {"partial config: every default, rows included", Json{{"jump_threshold", 10}}, {col_jump}},
      {"config of another type: the defaults", Json("cols"), {col_jump}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json args = {{"slot", slot}};
    if (c.config) args["config"] = *c.config;
    EXPECT_EQ(finding_lines(ok("etv.check", args)["flags"]), c.flags);
  }
}

TEST_F(EtvOp, EveningOutReasonAndMonotonicMetaWithoutSteps) {
  // A single row has no neighbouring RPM line and its steps stay within 15, so the lowered 20 has
  // no finding of its own and gets the evening-out sentence.
  paste_etv(*this, "A31", "10\t20\t15\t30\r\n");
  Json reply = ok("etv.check", {{"slot", "A31/etv/gear1"}});
  const Json& changes = reply["approval"]["changes"];
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0]["col"], 1);
  EXPECT_EQ(changes[0]["reason"], kEvenedOut);
  EXPECT_EQ(changes[0]["meta"]["etv_reason"], "etv_monotonic");
  EXPECT_EQ(changes[1]["col"], 2);
  EXPECT_EQ(changes[1]["reason"], "Opening drops from 20 to 15 with more grip");
  EXPECT_EQ(changes[1]["meta"]["etv_reason"], "etv_monotonic");
}

TEST_F(EtvOp, UnreadableCellMakesBothMeansNull) {
  paste_etv(*this, "A31", "10\t20\r\n");
  // The pasted cells were 10 and 20, so the null means also show that the check reads the edited
  // table when there is one.
  state.tables.at("A31/etv/gear1").edited = Rows{{10, kNaN}};
  Json reply = ok("etv.check", {{"slot", "A31/etv/gear1"}});
  EXPECT_TRUE(reply["mean_before"].is_null());
  EXPECT_TRUE(reply["mean_after"].is_null());
  EXPECT_EQ(reply["flags"], Json::array());
}

TEST_F(EtvOp, RefusalsLeaveTheStateAlone) {
  ok("table.paste", {{"table_id", "fuel_iap"}, {"instance", "lower"}, {"text", bare_table(2, 2)}});
  paste_etv(*this, "A81", dipped_table());
  TableSlot stranger = state.tables.at(kSlot);
  // The copied slot keeps its cells but names a table the engine does not know, and has to meet
  // the same refusal as a table of another kind.
  stranger.table_id = "throttle_unknown";
  state.tables.emplace("A81/throttle_unknown/-", std::move(stranger));
  // A successful check first leaves one set and one list of flags, so a refusal that cleared or
  // added something would show in the counts.
  ok("etv.check", {{"slot", kSlot}});
  const std::uint64_t next_id = state.next_id;
  const std::size_t sets = state.approvals.size();

  struct Case {
    Json args;
    const char* error;
  };
  const std::vector<Case> cases = {
      {Json::object(), "bad 'slot': invalid type: null, expected a string"},
      {{{"slot", 5}}, "bad 'slot': invalid type: integer `5`, expected a string"},
      {{{"slot", "A81/etv/gear2"}}, "No table pasted for A81/etv/gear2"},
      {{{"slot", "unknown/fuel_iap/lower"}}, "ETV check needs an ETV table"},
      {{{"slot", "A81/throttle_unknown/-"}}, "ETV check needs an ETV table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(write_json(c.args));
    EXPECT_EQ(error("etv.check", c.args), c.error);
    EXPECT_EQ(state.next_id, next_id);
    EXPECT_EQ(state.approvals.size(), sets);
    EXPECT_EQ(state.etv_flags.size(), 1u);
  }
}

}  // namespace
}  // namespace gearloom::testing
