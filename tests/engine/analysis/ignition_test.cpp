// The ignition outlier check: which cells are examined and flagged, the
// lower suggestion and its rounding, unreadable cells, the settings record,
// and the "ignition.check" operation end to end.
#include "engine/analysis/ignition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/tables/approval.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/special_values.h"

namespace gearloom::testing {
namespace {

// Key under which these tests find the pasted table in state.tables and state.ignition_flags. The
// paste names no instance, which is why the last part is a dash, and every operation test below
// relies on this exact text.
constexpr const char* kIgnitionSlot = "unknown/ignition/-";

// Builds the expected advice from text, not numbers, so each test pins the rounding as well as the
// wording. For a trend of 29.96 the caller passes "30.0" as the trend but "29.9" as the
// suggestion, because the trend is shown to the nearest tenth while the suggestion is cut
// downwards.
std::string more_advanced(const char* residual, const char* trend, const char* suggestion) {
  return fill(
      "{} deg more advanced than the surrounding trend ({}). Suggested {} (less advance). "
      "Advisory: accept only if it makes sense for your build.",
      {residual, trend, suggestion});
}

// The residual is passed without its sign: a cell at 26 against a trend of 30 has the residual
// -4.0 in the finding but reads "4.0 deg less advanced" here. There is no suggestion to fill in,
// since such a cell is reported without one.
std::string less_advanced(const char* residual, const char* trend) {
  return fill(
      "{} deg less advanced than the surrounding trend ({}). Gearloom never suggests adding "
      "timing; review it yourself on the dyno.",
      {residual, trend});
}

// A 3 x 3 table of `around` with `middle` in the centre.
Rows centred(double around, double middle) {
  // Three by three is the smallest table whose centre has both a left/right and an up/down pair.
  // An edge cell such as (0, 1) is compared with (0, 0) and (0, 2), not with the centre, so
  // changing `middle` leaves the edge cells without a finding.
  Rows rows(3, Row(3, around));
  rows[1][1] = middle;
  return rows;
}

// Uses EXPECT rather than ASSERT because an ASSERT cannot leave a function that returns a value. A
// refused table therefore gives an empty list, and the size check in the calling test fails in its
// turn instead of reading a value that does not exist.
std::vector<IgnitionFinding> findings_of(const Rows& values, std::uint64_t decimals,
                                         double threshold = 1.5) {
  Result<std::vector<IgnitionFinding>> result =
      check_ignition_outliers(values, decimals, threshold);
  EXPECT_TRUE(result.ok()) << result.error();
  return result.ok() ? result.value() : std::vector<IgnitionFinding>{};
}

// ---- The outlier test -------------------------------------------------------

TEST(IgnitionOutliers, MoreAdvancedCellGetsTheTrendInsideItsNeighbourRange) {
  const std::vector<IgnitionFinding> found = findings_of(centred(30, 34), 1);
  // Stops the test here if the count is wrong, since found[0] would not exist in an empty list.
  ASSERT_EQ(found.size(), 1u);  // the edge cells compare only their own pair
  const IgnitionFinding& f = found[0];
  EXPECT_EQ(f.row, 1u);
  EXPECT_EQ(f.col, 1u);
  EXPECT_EQ(f.value, 34.0);
  EXPECT_EQ(f.trend, 30.0);
  EXPECT_EQ(f.residual, 4.0);
  EXPECT_EQ(f.neighbor_min, 30.0);
  EXPECT_EQ(f.neighbor_max, 30.0);
  EXPECT_EQ(f.suggestion, 30.0);
  EXPECT_EQ(f.message, more_advanced("4.0", "30.0", "30.0"));
}

TEST(IgnitionOutliers, WhichCellsAreFlaggedAndWhatTheySay) {
  // `suggestion` is empty for a finding that proposes nothing. Comparing two optionals also
  // compares whether they hold a value, so a missing suggestion cannot pass for a number such as
  // 0.
  struct Expected {
    std::uint64_t row, col;
    std::optional<double> suggestion;
    std::string message;
  };
  struct Case {
    const char* name;
    Rows values;
    std::uint64_t decimals;
    double threshold;
    std::vector<Expected> findings;
  };
  // Text for a cell that is too far advanced but for which no usable smaller value came out. It
  // names the residual but not the trend, unlike the other two messages.
  const std::string no_fit =
      "4.0 deg more advanced than the trend; no smaller value fits inside the neighbor range.";
  // The threshold is exclusive: 31.5 against 30 is 1.5 off and passes at 1.5. Rounding goes down,
  // towards less advance, so 29.96 becomes 29.9 at one decimal and 29 at none, even though every
  // neighbour is 29.96. In the single row, the 34 pulls the trend of both its neighbours to (30 +
  // 34) / 2 = 32, which makes those two cells read 2 degrees low. In the 2 x 2 table each cell is
  // a corner without a complete pair, so even 50 among 30s goes unreported.
  const Case cases[] = {
      {"less advanced is reported, never raised",
       centred(30, 26),
       1,
       1.5,
       {{1, 1, std::nullopt, less_advanced("4.0", "30.0")}}},
      {"a residual equal to the threshold is no finding", centred(30, 31.5), 1, 1.5, {}},
      {"the threshold comes from the caller", centred(30, 34), 1, 4.0, {}},
      {"suggestions are rounded down at the decimals",
       centred(29.96, 34),
       1,
       1.5,
       {{1, 1, 29.9, more_advanced("4.0", "30.0", "29.9")}}},
      {"the suggestion is written with the table's decimals",
       centred(29.96, 34),
       3,
       1.5,
       {{1, 1, 29.96, more_advanced("4.0", "30.0", "29.960")}}},
      {"no decimals rounds to whole degrees",
       centred(29.96, 34),
       0,
       1.5,
       {{1, 1, 29.0, more_advanced("4.0", "30.0", "29")}}},
      {"a decimals count beyond a double gives no suggestion",
       centred(30, 34),
       400,
       1.5,
       {{1, 1, std::nullopt, no_fit}}},
      {"one row: only inner cells, against left and right",
       {{30, 30, 34, 30, 30}},
       1,
       1.5,
       {{0, 1, std::nullopt, less_advanced("2.0", "32.0")},
        {0, 2, 30.0, more_advanced("4.0", "30.0", "30.0")},
        {0, 3, std::nullopt, less_advanced("2.0", "32.0")}}},
      {"one column: only inner cells, against up and down",
       {{30}, {34}, {30}},
       1,
       1.5,
       {{1, 0, 30.0, more_advanced("4.0", "30.0", "30.0")}}},
      {"corners are never examined", {{50, 30}, {30, 30}}, 1, 1.5, {}},
      {"no rows", {}, 1, 1.5, {}},
      {"empty rows", {{}, {}}, 1, 1.5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<IgnitionFinding> found = findings_of(c.values, c.decimals, c.threshold);
    // The loop below indexes both lists with one counter, so their lengths must agree first.
    // Findings are expected in row order and then column order, as the one-row case lists them.
    ASSERT_EQ(found.size(), c.findings.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].row, c.findings[i].row);
      EXPECT_EQ(found[i].col, c.findings[i].col);
      EXPECT_EQ(found[i].suggestion, c.findings[i].suggestion);
      EXPECT_EQ(found[i].message, c.findings[i].message);
    }
  }
}

TEST(IgnitionOutliers, TrendIsTheMeanOfBothPairsAndRangeSpansAllFourNeighbours) {
  // Horizontal pair (28 + 36) / 2 = 32, vertical pair (30 + 30) / 2 = 30.
  const Rows values = {{30, 30, 30}, {28, 40, 36}, {30, 30, 30}};
  // The raised threshold isolates the centre. At the usual 1.5 the edge cells (1, 0) and (1, 2)
  // would be findings too, at 28 and 36 against their vertical trend of 30. The centre is 40 - 31
  // = 9 off and still passes 7.
  const std::vector<IgnitionFinding> found = findings_of(values, 1, 7.0);  // (1, 2) is 6 off
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].trend, 31.0);
  EXPECT_EQ(found[0].residual, 9.0);
  EXPECT_EQ(found[0].neighbor_min, 28.0);
  EXPECT_EQ(found[0].neighbor_max, 36.0);
  EXPECT_EQ(found[0].suggestion, 31.0);
}

TEST(IgnitionOutliers, UnreadableCellsAreNeverReported) {
  struct Case {
    const char* name;
    Rows values;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> flagged;
  };
  // An unreadable neighbour is not the same as a missing one. An edge cell lacks a pair and is
  // judged by the other, but the centre 34 with NaN on its right is skipped altogether, although
  // its vertical pair alone would put it 4 degrees high. In the last case (1, 0) has a sound
  // vertical pair and its NaN neighbour must not reach the minimum or maximum.
  const Case cases[] = {
      {"an unreadable outlier", centred(30, kNaN), {}},
      {"an infinite outlier", centred(30, kInf), {}},
      {"an outlier whose pair holds an unreadable cell",
       {{30, 30, 30}, {30, 34, kNaN}, {30, 30, 30}},
       {}},
      {"an outlier whose pair holds an infinite cell",
       {{30, kInf, 30}, {30, 34, 30}, {30, 30, 30}},
       {}},
      {"an unreadable cell outside the only pair is left out of the range",
       {{30, 30, 30}, {34, kNaN, 30}, {30, 30, 30}},
       {{1, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<IgnitionFinding> found = findings_of(c.values, 1);
    ASSERT_EQ(found.size(), c.flagged.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].row, c.flagged[i].first);
      EXPECT_EQ(found[i].col, c.flagged[i].second);
      // A NaN or an infinity that slipped into the mean would show up here, before it could reach
      // a message or a proposed value.
      EXPECT_TRUE(std::isfinite(found[i].trend));
      EXPECT_EQ(found[i].neighbor_min, 30.0);
      EXPECT_EQ(found[i].neighbor_max, 30.0);
      EXPECT_EQ(found[i].suggestion, 30.0);
    }
  }
}

TEST(IgnitionOutliers, RowShorterThanTheFirstIsRefused) {
  // The second row is one cell short of the first. The check refuses the whole table instead of
  // skipping the row, and the error counts rows from 1, so index 1 is reported as row 2.
  Result<std::vector<IgnitionFinding>> result =
      check_ignition_outliers({{30, 30, 30}, {30, 30}, {30, 30, 30}}, 1, 1.5);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Table row 2 has fewer cells than the first row");
}

// ---- Approval-set pieces ----------------------------------------------------

TEST(IgnitionChanges, SuggestionsBecomeTheProposalReasonAndLimit) {
  // The two odd cells are neighbours, so each one shifts the other's trend. (1, 1) has the trend
  // 29 and is 5 high; (1, 2) has (32 + 30) / 2 = 31 and is 5 low. With the threshold at 3 these
  // are the two findings, in column order.
  const Rows values = {{30, 30, 30, 30}, {30, 34, 26, 30}, {30, 30, 30, 30}};
  const std::vector<IgnitionFinding> found = findings_of(values, 1, 3.0);
  ASSERT_EQ(found.size(), 2u);
  const Rows proposed = apply_ignition_suggestions(values, found);
  // (1, 1): trend (28 + 30) / 2 = 29 inside 26 .. 30; (1, 2) is less advanced.
  EXPECT_EQ(proposed, (Rows{{30, 30, 30, 30}, {30, 29, 26, 30}, {30, 30, 30, 30}}));

  EXPECT_EQ(ignition_change_reason(found, 1, 1), found[0].message);
  // A cell without a finding gives an empty reason, not an error, so a caller may ask about any
  // cell of the table.
  EXPECT_EQ(ignition_change_reason(found, 0, 0), "");
  const ChangeMeta suggested = ignition_change_meta(found, 1, 1);
  ASSERT_TRUE(suggested.limit.has_value());
  EXPECT_EQ(suggested.limit->kind, "neighbor_range");
  EXPECT_EQ(suggested.limit->value, found[0].suggestion);
  EXPECT_EQ(suggested.limit->unit, "deg");
  // The less advanced finding has no suggestion, so its meta has no limit either and every field
  // is written as null.
  EXPECT_EQ(write_json(change_meta_to_json(ignition_change_meta(found, 1, 2))),
            R"({"afr_error_pct":null,"afr_measured":null,"afr_target":null,)"
            R"("etv_reason":null,"limit":null,"samples":null})");
}

// Every inner cell of an alternating map is a finding, some with and some
// without a suggestion: the index finds each cell's finding as the scan does.
TEST(IgnitionChanges, IndexFindsEachCellsFindingAsTheScanDoes) {
  // The checkerboard of 20 and 40 puts high cells next to low ones, so neighbours disagree by far
  // more than 1.5 degrees. The scattered 33s break the pattern, so trends and messages differ from
  // cell to cell and an index that returned the wrong finding would be noticed.
  Rows values(9, Row(13));
  for (std::size_t r = 0; r < values.size(); ++r) {
    for (std::size_t c = 0; c < values[r].size(); ++c) {
      values[r][c] = (r * c) % 7 == 3 ? 33.0 : (r + c) % 2 == 0 ? 20.0 : 40.0;
    }
  }
  const std::vector<IgnitionFinding> found = findings_of(values, 1);
  // A 9 x 13 table has 7 * 11 = 77 inner cells. More findings than that means edge cells are among
  // them, so the index is tried there as well.
  ASSERT_GT(found.size(), 7 * 11u);
  // The index is built for the table's full size, 9 rows by 13 columns, and the loops then ask
  // about every cell, corners included, where both ways must agree that there is no finding.
  const IgnitionFindingIndex index = index_ignition_findings(found, 9, 13);
  for (std::size_t r = 0; r < 9; ++r) {
    for (std::size_t c = 0; c < 13; ++c) {
      SCOPED_TRACE(fmt_uint(r) + "," + fmt_uint(c));
      EXPECT_EQ(ignition_change_reason(index, r, c), ignition_change_reason(found, r, c));
      EXPECT_EQ(change_meta_to_json(ignition_change_meta(index, r, c)),
                change_meta_to_json(ignition_change_meta(found, r, c)));
    }
  }
}

TEST(IgnitionFindingsText, WritesTheBytesOfTheJsonForms) {
  std::vector<IgnitionFinding> findings = findings_of(centred(30, 34), 1);
  ASSERT_EQ(findings.size(), 1u);
  // A second finding made of awkward values: NaN and minus infinity, for which JSON has no number,
  // a negative zero whose sign could get lost, no suggestion, and a message with a quote and a
  // line break that need escaping. The direct writer must treat each as the Json route does.
  IgnitionFinding odd = findings[0];
  odd.row = 7;
  odd.value = kNaN;
  odd.trend = -kInf;
  odd.residual = -0.0;
  odd.suggestion.reset();
  odd.message = "quote \" and line\nend";
  findings.push_back(odd);
  for (const std::vector<IgnitionFinding>& list : {std::vector<IgnitionFinding>{}, findings}) {
    CompactWriter text;
    // The outer array is opened and left open, so the list is written as a nested value. That
    // explains the lone "[" in front of the expected text. The empty list goes through the same
    // steps as the full one.
    text.begin_array();
    write_ignition_findings(text, list);
    EXPECT_EQ(text.take(), "[" + write_json(write_ignition_finding(list)));
  }
}

// ---- Settings record --------------------------------------------------------

TEST(IgnitionConfigReader, ReadsOneNumberOrFallsBack) {
  // A discarded value marks a key that came twice in the request, so the reader can tell a
  // repeated key from an absent or null one.
  const Json twice = Json::value_t::discarded;
  struct Case {
    const char* name;
    const Json* value;
    std::optional<double> threshold;
  };
  const Json object = {{"threshold_deg", 3}};
  const Json decimal = {{"threshold_deg", 2.5}, {"other", "ignored"}};
  const Json wrong_key = {{"threshold", 3}};
  const Json text_value = {{"threshold_deg", "3"}};
  const Json given_twice = {{"threshold_deg", twice}};
  // The threshold itself is sound here, yet a repeat of an unrelated key voids the whole record.
  // That is stricter than for an unknown key given once, which `decimal` shows being ignored.
  const Json other_twice = {{"threshold_deg", 3}, {"note", twice}};
  // The record may also come as an array with the threshold by position, which must hold exactly
  // one element. Json::array is spelled out so that the braces cannot be read as anything but an
  // array.
  const Json one = Json::array({2});
  const Json two = Json::array({2, 3});
  const Json none = Json::array();
  const Json text_in_array = Json::array({"2"});
  const Json null_value = nullptr;
  const Json bare_number = 2;
  const Case cases[] = {
      {"absent", nullptr, std::nullopt},
      {"null", &null_value, std::nullopt},
      {"object", &object, 3.0},
      {"decimal, other keys ignored", &decimal, 2.5},
      {"wrong key", &wrong_key, std::nullopt},
      {"text value", &text_value, std::nullopt},
      {"threshold given twice", &given_twice, std::nullopt},
      {"another key given twice", &other_twice, std::nullopt},
      {"array of one number", &one, 2.0},
      {"array of two", &two, std::nullopt},
      {"empty array", &none, std::nullopt},
      {"array of text", &text_in_array, std::nullopt},
      {"bare number", &bare_number, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A null pointer stands for a setting that was not given. An empty result leaves the choice of
    // a default to the caller, so unusable settings do not become an error here.
    const std::optional<IgnitionConfig> config = read_ignition_config(c.value);
    EXPECT_EQ(config ? std::optional<double>(config->threshold_deg) : std::nullopt, c.threshold);
  }
}

// ---- The operation ----------------------------------------------------------

// A bare table: TAB between cells, CR LF after every row.
std::string table_text(const std::vector<std::vector<std::string>>& rows) {
  // Cells are copied as text so that their written decimals survive: "30.0" and "30" are the same
  // number, but the decimals test below depends on the difference.
  std::string text;
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) text += (c > 0 ? "\t" : "") + row[c];
    text += "\r\n";
  }
  return text;
}

std::string centred_text(const std::string& around, const std::string& middle) {
  return table_text({{around, around, around}, {around, middle, around}, {around, around, around}});
}

class IgnitionCheck : public EngineTest {
 public:
  // Goes through the real paste operation instead of filling the state by hand, so decimals and
  // slot key come from the same code as in use. Pasting again, as one test does in a loop, works
  // on the same slot.
  void paste(const std::string& text) {
    ok("table.paste", {{"table_id", "ignition"}, {"text", text}});
  }
};

TEST_F(IgnitionCheck, OutlierBecomesFindingAndOneStoredChange) {
  paste(centred_text("30.0", "34.0"));
  const Json reply = ok("ignition.check", {{"slot", kIgnitionSlot}});
  const std::string message = more_advanced("4.0", "30.0", "30.0");
  // Compares the written bytes, so key order and number form such as 30.0 count as well as the
  // values.
  EXPECT_EQ(write_json(reply["flags"]),
            R"([{"col":1,"message":")" + message +
                R"(","neighbor_max":30.0,"neighbor_min":30.0,"residual":4.0,"row":1,)"
                R"("suggestion":30.0,"trend":30.0,"value":34.0}])");
  EXPECT_EQ(write_json(reply["approval"]),
            R"({"changes":[{"col":1,"meta":{"afr_error_pct":null,"afr_measured":null,)"
            R"("afr_target":null,"etv_reason":null,"limit":["neighbor_range",30.0,"deg"],)"
            R"("samples":null},"old":34.0,"proposed":30.0,"reason":")" +
                message +
                R"(","row":1,"source":"ignition","status":"pending"}],"decimals":1,)"
                R"("id":"ign-1","kind":"ignition","slot":"unknown/ignition/-",)"
                R"("source":"ignition"})");
  ASSERT_EQ(state.ignition_flags.at(kIgnitionSlot).size(), 1u);
  EXPECT_EQ(state.ignition_flags.at(kIgnitionSlot)[0].message, message);
  EXPECT_TRUE(state.approvals.contains("ign-1"));
  // The first set took number 1 for its id, "ign-1", and moved the counter on to 2.
  EXPECT_EQ(state.next_id, 2u);
  // The check proposes and does not apply: the 34.0 stays in the table and no edited copy appears.
  EXPECT_FALSE(state.tables.at(kIgnitionSlot).edited.has_value());
}

TEST_F(IgnitionCheck, LessAdvancedCellStoresASetWithoutChanges) {
  paste(centred_text("30.0", "26.0"));
  const Json reply = ok("ignition.check", {{"slot", kIgnitionSlot}});
  ASSERT_EQ(reply["flags"].size(), 1u);
  EXPECT_EQ(reply["flags"][0]["suggestion"], nullptr);
  // The residual in the flag keeps its sign, while the message below gives the same 4 degrees in
  // words as "less advanced".
  EXPECT_EQ(reply["flags"][0]["residual"], -4.0);
  EXPECT_EQ(reply["flags"][0]["message"], less_advanced("4.0", "30.0"));
  EXPECT_EQ(reply["approval"]["changes"], Json::array());
  EXPECT_EQ(reply["approval"]["id"], "ign-1");
  // A set is stored and uses up an id even when it holds no changes, so its presence alone does
  // not mean there is something to accept.
  EXPECT_TRUE(state.approvals.contains("ign-1"));
}

TEST_F(IgnitionCheck, DecimalsAreTheLargerOfPasteAndProfile) {
  struct Case {
    const char* around;
    const char* middle;
    std::uint64_t decimals;
    double proposed;
    const char* suggested;
  };
  // "30" has no decimals, so the profile's one is used and 30.0 is written. With "29.96" the
  // paste's two decimals win and the suggestion keeps both; at one decimal it would have been cut
  // to 29.9. The residual 4.04 and the trend 29.96 still read "4.0" and "30.0".
  const Case cases[] = {
      {"30", "34", 1, 30.0, "30.0"},          // the profile's one decimal
      {"29.96", "34.00", 2, 29.96, "29.96"},  // the paste's two
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.around);
    paste(centred_text(c.around, c.middle));
    const Json approval = ok("ignition.check", {{"slot", kIgnitionSlot}})["approval"];
    EXPECT_EQ(approval["decimals"], c.decimals);
    ASSERT_EQ(approval["changes"].size(), 1u);
    EXPECT_EQ(approval["changes"][0]["proposed"], c.proposed);
    EXPECT_EQ(approval["changes"][0]["reason"], more_advanced("4.0", "30.0", c.suggested));
  }
}

TEST_F(IgnitionCheck, ConfigThresholdOrTheDefault) {
  paste(centred_text("30.0", "34.0"));  // residual 4
  struct Case {
    Json config;
    std::size_t flags;
  };
  // The unusable settings carry a 5 on purpose: had it been taken as the threshold, the residual
  // of 4 would give no flag, so one flag proves that the default was used. The arrays 4 and 3.9
  // sit on and just below the residual.
  const Case cases[] = {
      {nullptr, 1},
      {{{"threshold_deg", 5}}, 0},
      {{{"threshold_deg", 3}}, 1},
      {{{"threshold", 5}}, 1},
      {{{"threshold_deg", "5"}}, 1},
      {Json::array({4}), 0},  // equal to the threshold
      {Json::array({3.9}), 1},
      {"5", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(write_json(c.config));
    Json args = {{"slot", kIgnitionSlot}};
    // The null case leaves the key out entirely, so it tests a request without settings.
    if (!c.config.is_null()) args["config"] = c.config;
    EXPECT_EQ(ok("ignition.check", args)["flags"].size(), c.flags);
  }
}

TEST_F(IgnitionCheck, ChecksTheEditedValuesAndSkipsUnreadableCells) {
  paste(centred_text("30.0", "30.0"));
  // The paste is 30 throughout and would give no finding, so a flag can come from the edited
  // values alone. They are set directly in the state, which lets the test place a NaN.
  state.tables.at(kIgnitionSlot).edited = Rows{{30, kNaN, 30}, {34, 34, 30}, {30, 30, 30}};
  const Json reply = ok("ignition.check", {{"slot", kIgnitionSlot}});
  // (1, 1) has an unreadable cell in its vertical pair; (1, 0) only has the
  // readable one, and the unreadable cell gives no finding of its own.
  ASSERT_EQ(reply["flags"].size(), 1u);
  EXPECT_EQ(reply["flags"][0]["row"], 1);
  EXPECT_EQ(reply["flags"][0]["col"], 0);
  // A NaN or a missing suggestion would be written as null, so this one search covers every field
  // of the flag.
  EXPECT_EQ(write_json(reply["flags"]).find("null"), std::string::npos);
  ASSERT_EQ(reply["approval"]["changes"].size(), 1u);
  EXPECT_EQ(reply["approval"]["changes"][0]["old"], 34.0);
  EXPECT_EQ(reply["approval"]["changes"][0]["proposed"], 30.0);
}

TEST_F(IgnitionCheck, SecondRunReplacesFindingsAndAddsASet) {
  paste(centred_text("30.0", "34.0"));
  ok("ignition.check", {{"slot", kIgnitionSlot}});
  EXPECT_EQ(state.ignition_flags.at(kIgnitionSlot).size(), 1u);
  const Json second =
      ok("ignition.check", {{"slot", kIgnitionSlot}, {"config", {{"threshold_deg", 5}}}});
  EXPECT_EQ(second["approval"]["id"], "ign-2");
  // The slot's entry must still exist, since at() throws otherwise, but the finding of the first
  // run is gone: a residual of 4 does not pass 5. Findings describe the latest run, whereas
  // approval sets pile up side by side.
  EXPECT_TRUE(state.ignition_flags.at(kIgnitionSlot).empty());
  EXPECT_TRUE(state.approvals.contains("ign-1"));
  EXPECT_TRUE(state.approvals.contains("ign-2"));
}

TEST_F(IgnitionCheck, RefusalsLeaveTheStateAsItWas) {
  paste(centred_text("30.0", "34.0"));
  ok("table.paste", {{"table_id", "fuel_iap"}, {"instance", "lower"}, {"text", bare_table(3, 3)}});
  // Copies of the good slot with one thing changed each, so the refusal can be traced to that
  // change: an unfamiliar table id in one, a row with two cells instead of three in the other.
  TableSlot unknown_id = state.tables.at(kIgnitionSlot);
  unknown_id.table_id = "ignition_maps2";
  state.tables.emplace("mystery", unknown_id);
  TableSlot ragged = state.tables.at(kIgnitionSlot);
  ragged.edited = Rows{{30, 30, 30}, {30, 34}, {30, 30, 30}};
  state.tables.emplace("ragged", ragged);
  struct Case {
    Json args;
    const char* error;
  };
  const Case cases[] = {
      {Json::object(), "bad 'slot': invalid type: null, expected a string"},
      {{{"slot", 5}}, "bad 'slot': invalid type: integer `5`, expected a string"},
      {{{"slot", "unknown/ignition/x"}}, "No table pasted for unknown/ignition/x"},
      {{{"slot", "unknown/fuel_iap/lower"}}, "Ignition check needs the ignition table"},
      {{{"slot", "mystery"}}, "Ignition check needs the ignition table"},
      {{{"slot", "ragged"}}, "Table row 2 has fewer cells than the first row"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error("ignition.check", c.args), c.error) << write_json(c.args);
  }
  // All refusals ran against one state, so a single set, finding or used id left behind by any of
  // them shows up here. The counter still at 1 means the next good check would get the first id.
  EXPECT_TRUE(state.approvals.empty());
  EXPECT_TRUE(state.ignition_flags.empty());
  EXPECT_EQ(state.next_id, 1u);
}

}  // namespace
}  // namespace gearloom::testing
