// Tests of the ignition-advance records' JSON forms and the texts of their
// approval changes.
#include "engine/models/ignadv_records.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "tests/engine/special_values.h"

namespace gearloom {
namespace {

// Makes a decision with the same base, operating point and reason each time, so the records differ
// by position, values and source.
IgnitionCellProposal decision(std::uint64_t row, std::uint64_t col, double current, double proposed,
                              std::optional<std::string> source) {
  IgnitionCellProposal d;
  d.row = row;
  d.col = col;
  d.rpm = 5000;
  d.tps = 20;
  d.current = current;
  d.base = 30;
  d.proposed = proposed;
  // A comparison with NaN is false, so a blank current or proposed value ends up as advance here.
  // ProposalJson therefore sets no_data itself after the call.
  d.action = proposed < current ? IgnitionAction::retard : IgnitionAction::advance;
  d.source = std::move(source);
  d.reason = "why";
  return d;
}

// Fixes the exact text of the JSON form. Keys come out in alphabetical order, floating values keep
// their ".0" while counts do not, and NaN as well as an absent optional is written as null.
TEST(IgnAdvRecords, ProposalJson) {
  IgnitionCellProposal blank = decision(1, 2, kNaN, kNaN, std::nullopt);
  blank.action = IgnitionAction::no_data;
  // A count other than zero shows that the statistics are written even for a cell that was not
  // judged.
  blank.stats.samples = 7;
  const Json json = ignition_proposal_to_json(blank);
  EXPECT_EQ(write_json(json),
            R"({"action":"no_data","base":30.0,"blocked_by":[],"col":2,"current":null,)"
            R"("proposed":null,"reason":"why","row":1,"rpm":5000.0,"source":null,"spark":null,)"
            R"("stats":{"afr":null,"coolant":null,"iat":null,"knock_events":0,)"
            R"("knock_rows":0,"knock_source":null,"logged_ign":null,"pulls":0,"samples":7},)"
            R"("tps":20.0})");

  IgnitionCellProposal judged = decision(0, 0, 30, 29, "logged_knock");
  // The values are in the order rec, mbt, klsa, knock_retard, mode. The NaN klsa must become null
  // inside the nested record, while the real 0 of knock_retard stays 0.0.
  judged.spark = IgnitionSpark{31, 33, kNaN, 0, "near MBT"};
  judged.stats.coolant = 90;
  judged.stats.knock_source = "logged_knock";
  const Json full = ignition_proposal_to_json(judged);
  EXPECT_EQ(write_json(full["spark"]),
            R"({"klsa":null,"knock_retard":0.0,"mbt":33.0,"mode":"near MBT","rec":31.0})");
  EXPECT_EQ(full["stats"]["coolant"], 90.0);
  EXPECT_EQ(full["source"], "logged_knock");
}

// The history has a form of its own and is also nested inside the result, in both cases with the
// previous torque passed as a separate argument.
TEST(IgnAdvRecords, HistoryAndResultJson) {
  IgnitionHistory history;
  // Empty maps are written as empty objects, not as null; null is kept for the missing torque.
  EXPECT_EQ(write_json(ignition_history_to_json(history, nullptr)),
            R"({"freeze":{},"last_advance":{},"prev_torque":null})");
  // Keys are sorted as text, so "10,2" comes before "2,5" although its row number is larger.
  history.freeze = {{"2,5", 2}, {"10,2", 1}};
  // An advance becomes a two-element array. A NaN in it turns into null without losing the rpm
  // beside it.
  history.last_advance = {{"0,1", {kNaN, 9000}}};
  EXPECT_EQ(write_json(ignition_history_to_json(history, nullptr)),
            R"({"freeze":{"10,2":1,"2,5":2},"last_advance":{"0,1":[null,9000.0]},)"
            R"("prev_torque":null})");

  IgnitionAdvanceResult result;
  result.decisions = {decision(0, 0, 30, 29, "logged_knock")};
  result.proposed = {{29.0, kNaN}};
  result.knock_source = "none (Spark model)";
  result.preset = "Stock (x)";
  result.counts = {{"retard", 1}, {"retard:logged_knock", 1}};
  result.notes = {"a", "b"};
  const Json json = ignition_result_to_json(result, nullptr);
  EXPECT_EQ(write_json(json["proposed"]), "[[29.0,null]]");
  EXPECT_EQ(write_json(json["counts"]), R"({"retard":1,"retard:logged_knock":1})");
  EXPECT_EQ(json["decisions"].size(), 1u);
  EXPECT_EQ(json["knock_source"], "none (Spark model)");
  EXPECT_EQ(json["preset"], "Stock (x)");
  EXPECT_EQ(json["notes"], Json::array({"a", "b"}));
  EXPECT_TRUE(json["history"]["prev_torque"].is_null());
}

// The index finds a decision by row and column, and its source becomes a readable label in front
// of the reason.
TEST(IgnAdvRecords, ChangeReasonsByLabel) {
  const IgnitionDecisionIndex index(
      {decision(0, 0, 30, 29, "spark_model"), decision(0, 1, 30, 29, "logged_knock"),
       decision(0, 2, 30, 29, "external_knock"), decision(1, 0, 30, 29, "torque_rollback"),
       decision(1, 1, 30, 29, "other"), decision(1, 2, 30, 29, std::nullopt)});
  struct Case {
    std::uint64_t row, col;
    std::string reason;
  };
  // An unknown source and a missing one share the dash label, so the reason still has a bracketed
  // prefix. A position without a decision gives an empty text and no label at all.
  const Case cases[] = {
      {0, 0, "[Spark model] why"},
      {0, 1, "[Logged knock] why"},
      {0, 2, "[External knock sensor] why"},
      {1, 0, "[Torque rollback] why"},
      {1, 1, "[\u2014] why"},
      {1, 2, "[\u2014] why"},
      {2, 0, ""},
      {0, 9, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ignition_change_reason(index, c.row, c.col), c.reason) << c.row << "," << c.col;
  }
}

// The limit attached to a change depends on its direction. A retard carries its own size, while an
// advance carries the per-pass setting however large it is.
TEST(IgnAdvRecords, ChangeMetaLimit) {
  IgnAdvConfig settings;
  const IgnitionDecisionIndex index(
      {decision(0, 0, 30, 30.5, "spark_model"), decision(0, 1, 30, 28.5, "logged_knock"),
       decision(0, 2, 30, 32, std::nullopt), decision(0, 3, kNaN, 30, std::nullopt)});
  struct Case {
    std::uint64_t col;
    double limit;
    std::optional<std::string> source;
  };
  // For 30 to 28.5 the limit is the 1.5 of the change itself. For 30 to 32 it stays at the default
  // max_step_adv of 0.5, less than the change. With a NaN current value no difference exists, and
  // the limit is NaN instead of the setting.
  const Case cases[] = {{0, 0.5, "spark_model"},
                        {1, 1.5, "logged_knock"},
                        {2, 0.5, std::nullopt},  // an advance: the per-pass setting
                        {3, kNaN, std::nullopt}};
  for (const Case& c : cases) {
    const std::optional<ChangeMeta> meta = ignition_change_meta(index, settings, 0, c.col);
    // Both assertions must come before the arrow accesses below, which are undefined on an empty
    // optional.
    ASSERT_TRUE(meta.has_value());
    ASSERT_TRUE(meta->limit.has_value());
    EXPECT_EQ(meta->limit->kind, "max_delta");
    EXPECT_EQ(meta->limit->unit, "deg");
    // NaN is not equal to itself, so it needs its own check.
    if (std::isnan(c.limit)) {
      EXPECT_TRUE(std::isnan(meta->limit->value));
    } else {
      EXPECT_EQ(meta->limit->value, c.limit) << c.col;
    }
    EXPECT_EQ(meta->ign_source, c.source);
    EXPECT_EQ(meta->ign_base, 30.0);
    EXPECT_FALSE(meta->samples.has_value());
  }
  // A position without a decision yields no record at all, not one with blank fields.
  EXPECT_FALSE(ignition_change_meta(index, settings, 1, 0).has_value());
}

}  // namespace
}  // namespace gearloom
