// A fuel correction applied to a table is in it: the logs it came from are
// left out of later analyses of that slot (with a note, or a refusal when no
// log is left) until the table is reset, whatever is pasted meanwhile.
#include <gtest/gtest.h>

#include "tests/engine/engine_fixture.h"

namespace gearloom::testing {
namespace {

constexpr const char* kFuel =
    "RPM\t20\t60\t100\r\n2000\t1000\t1000\t1000\r\n"
    "4000\t1000\t1000\t1000\r\n6000\t1000\t1000\t1000\r\n";
constexpr const char* kSlot = "unknown/fuel_iap/lower";
constexpr const char* kAllApplied =
    "Every log's correction is already applied to unknown/fuel_iap/lower; ride and log again "
    "with the new table";

std::string left_out(std::string_view name) {
  return fill(
      "Left out {}: its correction is already applied to this table; ride and log again to "
      "refine it",
      {name});
}

// 100 rows at 4000 rpm / 60 kPa and an idle spacer running `lean_afr`, then 100
// rows at 6000 rpm / 20 kPa running AFR 12; 50 rows a second.
std::string ride_log(std::string_view lean_afr) {
  std::string text = "Time,RPM,IAP,AFR\n";
  std::size_t row = 0;
  auto add = [&](int count, std::string_view rpm, std::string_view iap, std::string_view afr) {
    for (int i = 0; i < count; ++i, ++row) {
      text += fmt_fixed(static_cast<double>(row) * 0.02, 2) + "," + std::string(rpm) + "," +
              std::string(iap) + "," + std::string(afr) + "\n";
    }
  };
  add(100, "4000", "60", lean_afr);
  add(30, "1000", "60", lean_afr);
  add(100, "6000", "20", "12.0");
  return text;
}

class FuelOnceOnly : public EngineTest {
 public:
  void SetUp() override {
    ok("table.paste", {{"table_id", "fuel_iap"}, {"instance", "lower"}, {"text", kFuel}});
    ok("log.import", {{"name", "ride.csv"}, {"text", ride_log("14.0")}});
  }

  Json analyze() { return ok("fuel.analyze", {{"slot", kSlot}, {"target_afr", 13.0}}); }

  // Analyses, accepts every change and applies them; the set's id.
  std::string analyze_and_apply() {
    const Json set = analyze()["approval"];
    const std::string id = set["id"];
    for (const Json& change : set["changes"]) {
      ok("approval.set",
         {{"id", id}, {"row", change["row"]}, {"col", change["col"]}, {"status", "accepted"}});
    }
    EXPECT_EQ(ok("approval.apply", {{"id", id}})["ok"], true);
    return id;
  }

  double cell(std::size_t row, std::size_t col) const {
    const TableSlot& slot = state.tables.at(kSlot);
    return (slot.edited ? *slot.edited : slot.pasted.values)[row][col];
  }
};

TEST_F(FuelOnceOnly, AnAnalysisSaysNothingWhenNoLogIsLeftOut) {
  const Json reply = analyze();
  EXPECT_EQ(reply["notes"], Json::array());
  EXPECT_EQ(reply["filter_stats"].size(), 1u);
}

// Applying the same log's correction again would lean 1076 on to 1159.
TEST_F(FuelOnceOnly, TheOnlyLogOfAnAppliedSetIsRefused) {
  analyze_and_apply();
  EXPECT_EQ(cell(1, 1), 1076.0);
  const std::uint64_t next_id = state.next_id;
  EXPECT_EQ(error("fuel.analyze", {{"slot", kSlot}, {"target_afr", 13.0}}), kAllApplied);
  EXPECT_EQ(state.next_id, next_id);
  EXPECT_TRUE(state.approvals.empty());
  EXPECT_EQ(cell(1, 1), 1076.0);
}

TEST_F(FuelOnceOnly, ANewLogBesideAUsedOneIsAnalysedAlone) {
  analyze_and_apply();
  ok("log.import", {{"name", "second.csv"}, {"text", ride_log("13.5")}});
  const Json reply = analyze();
  EXPECT_EQ(reply["notes"], Json::array({left_out("ride.csv")}));
  ASSERT_EQ(reply["filter_stats"].size(), 1u);
  EXPECT_EQ(reply["filter_stats"][0]["log"], "second.csv");
  EXPECT_EQ(reply["result"]["used_samples"], reply["filter_stats"][0]["stats"]["kept"]);
  // Only second.csv's error: 13.5 against 13 is +3.8 % on the applied 1076.
  const Json& change = reply["approval"]["changes"][0];
  EXPECT_EQ(change["old"], 1076.0);
  EXPECT_EQ(change["proposed"], 1117.0);
  EXPECT_EQ(change["meta"]["afr_measured"], 13.5);
}

// The list is per slot: the other fuel table still reads the log.
TEST_F(FuelOnceOnly, AnotherSlotStillReadsTheLog) {
  analyze_and_apply();
  ok("table.paste", {{"table_id", "fuel_iap"}, {"instance", "upper"}, {"text", kFuel}});
  const Json reply = ok("fuel.analyze", {{"slot", "unknown/fuel_iap/upper"}, {"target_afr", 13}});
  EXPECT_EQ(reply["notes"], Json::array());
  EXPECT_EQ(reply["approval"]["changes"][0]["proposed"], 1076.0);
}

// A table pasted back from WRT after flashing still holds the correction;
// a reset takes the applied values out, and the log counts again.
TEST_F(FuelOnceOnly, APasteKeepsTheListAndAResetClearsIt) {
  analyze_and_apply();
  const std::string flashed = ok("table.copy_out", {{"slot", kSlot}})["text"];
  ok("table.paste", {{"table_id", "fuel_iap"}, {"instance", "lower"}, {"text", flashed}});
  EXPECT_EQ(error("fuel.analyze", {{"slot", kSlot}, {"target_afr", 13.0}}), kAllApplied);

  EXPECT_EQ(ok("approval.reset_table", {{"slot", kSlot}}), Json({{"ok", true}}));
  const Json reply = analyze();
  EXPECT_EQ(reply["notes"], Json::array());
  EXPECT_EQ(reply["filter_stats"][0]["log"], "ride.csv");
  EXPECT_EQ(reply["approval"]["changes"][0]["old"], 1076.0);
}

// A set applied with no accepted change wrote nothing into the table, so
// its logs still count.
TEST_F(FuelOnceOnly, ASetAppliedWithoutChangesLeavesItsLogsIn) {
  const std::string id = analyze()["approval"]["id"];
  EXPECT_EQ(ok("approval.apply", {{"id", id}})["applied"], 0);
  EXPECT_EQ(analyze()["notes"], Json::array());
}

// Only logs that gave the set samples are remembered; the usable-AFR test
// and its note look at the logs that are left.
TEST_F(FuelOnceOnly, OnlyLogsThatGaveSamplesAreRemembered) {
  ok("log.import",
     {{"name", "cold.csv"},
      {"text",
       "Time,RPM,IAP,AFR,ECT\n0,4000,60,13,20\n0.02,4000,60,13.2,20\n0.04,4000,60,13,20\n"}});
  analyze_and_apply();
  const Json reply = analyze();
  EXPECT_EQ(reply["notes"], Json::array({left_out("ride.csv")}));
  ASSERT_EQ(reply["filter_stats"].size(), 1u);
  EXPECT_EQ(reply["filter_stats"][0]["log"], "cold.csv");
  EXPECT_EQ(reply["filter_stats"][0]["stats"]["cold"], 3);
}

}  // namespace
}  // namespace gearloom::testing
