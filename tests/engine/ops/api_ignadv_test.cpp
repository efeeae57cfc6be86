// "ignition.advance" through the engine: refusals, a knocked cell and its
// neighbours, the set and its history, the pinned base, the mismatched-tune
// answers, observed mode, and the advance caps over five applied rounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/engine/engine_fixture.h"

namespace gearloom::testing {
namespace {

constexpr const char* kIgnitionSlot = "unknown/ignition/-";
constexpr std::size_t kRow = 14;  // 5000 rpm
constexpr std::size_t kCol = 13;  // 21 % (20 % lands here)

// Samples of one cell of a ride: engine speed, throttle, logged timing (NaN:
// blank) and how many of them knock.
struct CellRide {
  double rpm = 5000.0;
  double tps = 20.0;
  double timing = NAN;
  std::size_t samples = 24;
  std::size_t knocks = 0;
};

std::string num(double v) { return std::isfinite(v) ? fmt_num(v) : std::string(); }

// A WRT text log at 20 Hz with temperatures and AFR inside every gate.
std::string ride_csv(const std::vector<CellRide>& cells) {
  std::string text = "Time,RPM,TPS,Ignition Advance,Coolant Temperature,IAT,AFR,Knock\n";
  std::size_t i = 0;
  for (const CellRide& cell : cells) {
    for (std::size_t s = 0; s < cell.samples; ++s, ++i) {
      text += fmt_fixed(static_cast<double>(i) * 0.05, 2) + "," + num(cell.rpm) + "," +
              num(cell.tps) + "," + num(cell.timing) + ",90,30,13.0," +
              (s < cell.knocks ? "1" : "0") + "\n";
    }
  }
  return text;
}

class IgnitionAdvanceOps : public EngineTest {
 public:
  void import_ride(const std::vector<CellRide>& cells, const std::string& name = "ride.csv") {
    ok("log.import", {{"name", name}, {"text", ride_csv(cells)}});
  }
  void paste_ignition(std::string_view value = "30.0") {
    ok("table.paste", {{"table_id", "ignition"}, {"text", bare_table(35, 30, value)}});
  }
  Json run(Json args = Json::object()) {
    if (!args.contains("slot")) args["slot"] = kIgnitionSlot;
    return ok("ignition.advance", args);
  }
  static const Json& decision(const Json& reply, std::size_t row, std::size_t col) {
    return reply["result"]["decisions"][row * 30 + col];
  }
  // Accepts every change of the set and applies it.
  Json accept_and_apply(const Json& set) {
    for (const Json& change : set["changes"]) {
      ok("approval.set", {{"id", set["id"]},
                          {"row", change["row"]},
                          {"col", change["col"]},
                          {"status", "accepted"}});
    }
    return ok("approval.apply", {{"id", set["id"]}});
  }
  void allow_advances() {
    state.pre_release_build = true;
    ok("ignition.session_format", {{"v2", true}});
    state.garage.picked = "bike-1";
    GarageBike bike;
    bike.id = "bike-1";
    bike.make = "Honda";
    bike.model = "CBR1000RR-R SP";
    state.garage.picked_bike = bike;
  }
};

TEST_F(IgnitionAdvanceOps, RefusalsInTheirOrder) {
  EXPECT_EQ(error("ignition.advance"), "Import a WRT log first");
  EXPECT_EQ(error("ignition.advance", {{"observed", true}}), "Import a WRT log first");
  import_ride({CellRide{}});
  const std::string fuel_slot = ok(
      "table.paste",
      {{"table_id", "fuel_tps"}, {"instance", "lower"}, {"text", bare_table(3, 3, "900")}})["slot"];
  EXPECT_EQ(error("ignition.advance"), "bad 'slot': invalid type: null, expected a string");
  EXPECT_EQ(error("ignition.advance", {{"slot", "nope"}}), "No table pasted for nope");
  EXPECT_EQ(error("ignition.advance", {{"slot", fuel_slot}}),
            "Ignition analysis needs the ignition table");
  ok("table.paste", {{"table_id", "ignition"}, {"text", bare_table(34, 30, "30.0")}});
  EXPECT_EQ(error("ignition.advance", {{"slot", kIgnitionSlot}}),
            "Ignition axes are 35 x 30, table is 34 x 30; paste the table with its labels");
  EXPECT_EQ(state.next_id, 1u);
  EXPECT_TRUE(state.ignition_memory_pending.empty());
}

// One knock among 24 clean rows: the cell retards 1.0, its four neighbours
// 0.5; the live state never advances.
TEST_F(IgnitionAdvanceOps, KnockedCellAndNeighboursInALiveBuild) {
  import_ride({CellRide{.knocks = 1}});
  paste_ignition();
  const Json reply = run();
  const Json& set = reply["approval"];
  EXPECT_EQ(set["id"], "ignm4-1");
  EXPECT_EQ(reply["advance_policy"]["allowed"], false);
  ASSERT_EQ(set["changes"].size(), 5u);
  for (const Json& change : set["changes"]) {
    const bool knocked = change["row"] == kRow && change["col"] == kCol;
    EXPECT_EQ(change["proposed"], knocked ? 29.0 : 29.5) << change;
    EXPECT_EQ(change["meta"]["limit"],
              Json::parse(knocked ? R"(["max_delta",1.0,"deg"])" : R"(["max_delta",0.5,"deg"])"))
        << change;
    EXPECT_EQ(change["meta"]["ign_base"], 30.0);
    if (knocked) {
      EXPECT_EQ(change["reason"].get<std::string>().rfind("[Logged knock] ", 0), 0u);
    }
  }
  EXPECT_EQ(decision(reply, kRow, kCol)["source"], "logged_knock");
  for (const Json& d : reply["result"]["decisions"]) EXPECT_NE(d["action"], "advance");
  EXPECT_FALSE(reply["result"]["counts"].contains("advance"));
  EXPECT_TRUE(state.approvals.contains("ignm4-1"));
  EXPECT_EQ(state.ignition_memory_pending.at(kIgnitionSlot).freeze.size(), 5u);
}

// Every run that makes a set takes the next id; earlier sets of the slot stay.
TEST_F(IgnitionAdvanceOps, RunsTakeConsecutiveIdsAndKeepEarlierSets) {
  import_ride({CellRide{}});
  paste_ignition();
  EXPECT_EQ(run()["approval"]["id"], "ignm4-1");
  EXPECT_EQ(run()["approval"]["id"], "ignm4-2");
  EXPECT_TRUE(state.approvals.contains("ignm4-1"));
  EXPECT_TRUE(state.approvals.contains("ignm4-2"));
  EXPECT_EQ(state.ignition_pending_set.at(kIgnitionSlot), "ignm4-2");
  EXPECT_EQ(state.ignition_set_memory.size(), 2u);
}

// After the knocked cell is applied, a new ride's knock there is a repeat,
// answered 1.5 from 29.0 against the pinned 30.0; a new pin measures from
// 29.0 with no carry-over.
TEST_F(IgnitionAdvanceOps, FrozenKeyRepeatAndResetBase) {
  import_ride({CellRide{.knocks = 1}});
  paste_ignition();
  const Json first = run()["approval"];
  ok("approval.set", {{"id", first["id"]}, {"row", kRow}, {"col", kCol}, {"status", "accepted"}});
  ok("approval.apply", {{"id", first["id"]}});
  EXPECT_FALSE(state.ignition_memory_pending.contains(kIgnitionSlot));
  EXPECT_EQ(state.ignition_memory.at(kIgnitionSlot).freeze.size(), 5u);

  import_ride({CellRide{.samples = 25, .knocks = 1}}, "second.csv");
  const Json again = decision(run(), kRow, kCol);
  EXPECT_EQ(again["current"], 29.0);
  EXPECT_EQ(again["proposed"], 27.5);
  EXPECT_EQ(again["base"], 30.0);

  EXPECT_EQ(ok("ignition.reset_base", {{"slot", kIgnitionSlot}}), Json({{"ok", true}, {"slot", kIgnitionSlot}}));
  EXPECT_FALSE(state.ignition_memory.contains(kIgnitionSlot));
  EXPECT_TRUE(state.ignition_memory_pending.contains(kIgnitionSlot));
  const Json reset = decision(run(), kRow, kCol);
  EXPECT_EQ(reset["proposed"], 28.0);
  EXPECT_EQ(reset["base"], 29.0);
}

// Each run's history stays with its set: applying the older set promotes its
// own history and leaves the later run's pending entry alone.
TEST_F(IgnitionAdvanceOps, AppliedSetPromotesItsOwnHistory) {
  import_ride({CellRide{.knocks = 1}});
  paste_ignition();
  const Json older = run()["approval"];
  ok("log.clear");
  import_ride({CellRide{.rpm = 8000.0, .knocks = 1}}, "second.csv");
  const Json later = run()["approval"];
  ASSERT_TRUE(state.ignition_memory_pending.at(kIgnitionSlot).freeze.contains("20,13"));

  EXPECT_EQ(accept_and_apply(older)["ok"], true);
  EXPECT_TRUE(state.ignition_memory.at(kIgnitionSlot).freeze.contains("14,13"));
  EXPECT_FALSE(state.ignition_memory.at(kIgnitionSlot).freeze.contains("20,13"));
  EXPECT_TRUE(state.ignition_memory_pending.at(kIgnitionSlot).freeze.contains("20,13"));
  EXPECT_FALSE(state.ignition_set_memory.contains(older["id"]));

  // A sample-only run replaces the pending entry but makes no set to carry.
  const Json sample = run({{"log_tune", "other"}});
  EXPECT_EQ(sample["sample_only"], true);
  EXPECT_TRUE(sample["approval"].is_null());
  EXPECT_FALSE(state.ignition_pending_set.contains(kIgnitionSlot));
  EXPECT_EQ(accept_and_apply(later)["ok"], true);
  EXPECT_TRUE(state.ignition_memory.at(kIgnitionSlot).freeze.contains("20,13"));
  EXPECT_FALSE(state.ignition_memory.at(kIgnitionSlot).freeze.contains("14,13"));
  EXPECT_TRUE(state.ignition_memory_pending.contains(kIgnitionSlot));
  EXPECT_TRUE(state.ignition_set_memory.empty());

  // A dropped set takes its history with it.
  import_ride({CellRide{.samples = 25}}, "third.csv");
  run();
  ASSERT_EQ(state.ignition_set_memory.size(), 1u);
  ok("approval.reset_table", {{"slot", kIgnitionSlot}});
  EXPECT_TRUE(state.ignition_set_memory.empty());
}

// A knock answered by an applied set is not counted again from the same log:
// the log, and the knock import attached to it, are left out of later runs
// of the slot until the table is reset; clearing the logs forgets nothing.
TEST_F(IgnitionAdvanceOps, AKnockActedOnIsNotCountedTwice) {
  import_ride({CellRide{.knocks = 1}});
  paste_ignition();
  EXPECT_EQ(accept_and_apply(run()["approval"])["ok"], true);
  EXPECT_EQ(state.tables.at(kIgnitionSlot).edited->at(kRow).at(kCol), 29.0);
  const std::string every =
      "Every log's knock is already acted on in unknown/ignition/-; ride and log again with the "
      "new table";
  const std::string left_out =
      "Left out ride.csv: its knock is already acted on in this table; ride and log again to "
      "check it";
  const std::uint64_t next_id = state.next_id;
  EXPECT_EQ(error("ignition.advance", {{"slot", kIgnitionSlot}}), every);
  EXPECT_EQ(state.next_id, next_id);

  // A knock import of the old ride goes with it; only the new, clean ride counts.
  KnockRows import;
  import.source = "external_knock";
  import.knock.assign(24, KnockMark::knock);
  state.knock_imports[0] = import;
  import_ride({CellRide{.samples = 30}}, "clean.csv");
  const Json reply = run();
  const Json& cell = decision(reply, kRow, kCol);
  EXPECT_EQ(cell["current"], 29.0);
  EXPECT_EQ(cell["proposed"], 29.0);
  EXPECT_EQ(cell["stats"]["samples"], 30);
  EXPECT_EQ(cell["stats"]["knock_events"], 0);
  EXPECT_EQ(reply["notes"], Json::array({left_out}));

  // Clearing the logs keeps it: the same file imported again is the same ride.
  ok("log.clear");
  import_ride({CellRide{.knocks = 1}}, "again.csv");
  EXPECT_EQ(error("ignition.advance", {{"slot", kIgnitionSlot}}), every);

  // A table reset forgets it: the ride counts again.
  ok("approval.reset_table", {{"slot", kIgnitionSlot}});
  const Json fresh = run();
  EXPECT_EQ(decision(fresh, kRow, kCol)["stats"]["knock_events"], 1);
  EXPECT_EQ(decision(fresh, kRow, kCol)["action"], "retard");
  EXPECT_FALSE(fresh.contains("notes"));
}

TEST_F(IgnitionAdvanceOps, MismatchedTuneAnswers) {
  // Ten cells logged 3.1° above the map of 30.0.
  std::vector<CellRide> cells;
  for (std::size_t r = 0; r < 10; ++r) {
    cells.push_back({.rpm = 3000.0 + 500.0 * r, .tps = 9.7, .timing = 33.1});
  }
  import_ride(cells);
  paste_ignition();
  const Json reply = run();
  EXPECT_EQ(reply["tune_match"]["cells"], 10);
  EXPECT_NEAR(reply["tune_match"]["median_logged_minus_map_deg"].get<double>(), 3.1, 1e-9);
  EXPECT_EQ(reply["tune_match"]["mismatch"], true);
  EXPECT_EQ(reply["sample_only"], true);
  EXPECT_EQ(reply["warning"].get<std::string>().rfind(
                "POSSIBLE MISMATCHED TUNE: logged timing is a median +3.1° off this map over 10 "
                "cells",
                0),
            0u);
  EXPECT_EQ(state.next_id, 1u);
  EXPECT_EQ(run({{"same_tune", "true"}})["sample_only"], true);
  const Json same = run({{"same_tune", true}});
  EXPECT_FALSE(same.contains("sample_only"));
  EXPECT_EQ(same["approval"]["id"], "ignm4-1");
  const Json other = run({{"same_tune", true}, {"log_tune", "other"}});
  EXPECT_EQ(other["warning"].get<std::string>().rfind("MISMATCHED-TUNE SAMPLE RESULT", 0), 0u);
  EXPECT_EQ(other["tune_match"]["log_tune"], "other");
  EXPECT_FALSE(run({{"same_tune", true}, {"log_tune", "Other"}}).contains("sample_only"));
}

TEST_F(IgnitionAdvanceOps, ObservedModeRoundsLoggedTimingAndStoresNothing) {
  import_ride({CellRide{.timing = 31.25}, CellRide{.rpm = 8000.0, .timing = 31.2},
               CellRide{.rpm = 10000.0, .timing = 30.0, .samples = 19}});
  const Json reply = ok("ignition.advance", {{"observed", true}});
  EXPECT_EQ(reply["observed"], true);
  EXPECT_EQ(reply["note"].get<std::string>().rfind("No ignition map pasted", 0), 0u);
  const Json& proposed = reply["result"]["proposed"];
  EXPECT_EQ(proposed[kRow][kCol], 31.5);
  EXPECT_EQ(proposed[20][kCol], 31.0);
  EXPECT_TRUE(proposed[24][kCol].is_null());
  EXPECT_FALSE(reply.contains("approval"));
  EXPECT_EQ(state.next_id, 1u);
  EXPECT_TRUE(state.ignition_memory_pending.empty());
}

// Five rounds of run, accept all, apply with advances allowed: no cell gains
// more than 0.5 a round; after four each clean cell stands at base + 2.0 and
// the fifth blocks it at the total cap. The table's highest cell is blocked
// at the base map maximum throughout.
TEST_F(IgnitionAdvanceOps, CapsHoldOverFiveAppliedRounds) {
  allow_advances();
  std::string table = bare_table(35, 30, "10.0");
  ok("table.paste", {{"table_id", "ignition"}, {"text", table}});
  state.tables.at(kIgnitionSlot).pasted.values[18][16] = 12.0;  // 7000 rpm, 30.1 %
  state.ignition_base.at(kIgnitionSlot)[18][16] = 12.0;
  const std::vector<std::pair<std::size_t, std::size_t>> clean = {{kRow, kCol}, {16, kCol}};
  for (int round = 1; round <= 5; ++round) {
    // Every round rides and logs again on the table the last one left.
    const std::size_t n = 23 + static_cast<std::size_t>(round);
    ok("log.clear");
    import_ride({CellRide{.samples = n}, CellRide{.rpm = 6000.0, .samples = n},
                 CellRide{.rpm = 7000.0, .tps = 30.1, .samples = n}});
    const Json reply = run();
    ASSERT_EQ(reply["advance_policy"]["allowed"], true) << reply["advance_policy"];
    for (auto [r, c] : clean) {
      const Json& d = decision(reply, r, c);
      if (round < 5) {
        EXPECT_EQ(d["action"], "advance") << d;
        EXPECT_DOUBLE_EQ(d["proposed"].get<double>() - d["current"].get<double>(), 0.5);
      } else {
        EXPECT_EQ(d["action"], "blocked") << d;
        EXPECT_EQ(d["blocked_by"].back(), "+2.0° total cap over base reached");
      }
    }
    const Json& high = decision(reply, 18, 16);
    EXPECT_EQ(high["action"], "blocked") << high;
    EXPECT_EQ(high["blocked_by"].back(), "base map maximum reached");
    if (reply["approval"]["changes"].empty()) continue;
    EXPECT_EQ(accept_and_apply(reply["approval"])["ok"], true) << round;
  }
  const Rows& edited = *state.tables.at(kIgnitionSlot).edited;
  for (auto [r, c] : clean) EXPECT_EQ(edited[r][c], 12.0);
}

TEST_F(IgnitionAdvanceOps, ApplyRefusesAStepOverTheAdvanceCap) {
  allow_advances();
  import_ride({CellRide{}});
  paste_ignition("10.0");
  // A high cell away from the logs keeps the base map maximum out of the way.
  state.tables.at(kIgnitionSlot).pasted.values[0][0] = 50.0;
  state.ignition_base.at(kIgnitionSlot)[0][0] = 50.0;
  Json config = {{"max_step_adv", 5},        {"max_total_adv", 2.0},
                 {"knock_retard", 1.0},      {"knock_retard_repeat", 1.5},
                 {"repeat_events", 3},       {"neighbor_retard", 0.5},
                 {"freeze_passes", 2},       {"model_retard_max", 1.0},
                 {"model_margin", 0.5},      {"min_samples", 20},
                 {"min_knock_rows", 20},     {"coolant_max", 100.0},
                 {"iat_max", 40.0},          {"afr_tolerance", 0.3},
                 {"logged_vs_map_tol", 0.5}, {"wot_tps", 90.0},
                 {"wot_min_pulls", 3},       {"decimals", 1},
                 {"sane_min", -20.0}};
  const Json reply = run({{"config", config}});
  EXPECT_EQ(decision(reply, kRow, kCol)["proposed"], 12.0);
  const Json applied = accept_and_apply(reply["approval"]);
  EXPECT_EQ(applied["ok"], false);
  EXPECT_EQ(applied["violations"][0]["message"],
            "Refused: +2.00° exceeds the 0.5° per-pass advance cap");
}

TEST_F(IgnitionAdvanceOps, PolicyFormatAndBase) {
  const Json policy = ok("ignition.policy");
  EXPECT_EQ(policy["advance_allowed"], false);
  EXPECT_EQ(policy["session_format"], 1);
  EXPECT_EQ(policy["spark_trellan"]["current"], false);
  EXPECT_EQ(error("ignition.session_format", {{"v2", true}}),
            "live builds stay retard-only until Ravolt's prod Worker accepts session format /2 "
            "(staging does)");
  for (const Json& args : {Json({{"v2", false}}), Json::object(), Json({{"v2", nullptr}})}) {
    EXPECT_EQ(ok("ignition.session_format", args)["session_format"], 1) << args;
  }
  allow_advances();
  const Json allowed = ok("ignition.policy");
  EXPECT_EQ(allowed["session_format"], 2);
  EXPECT_EQ(allowed["advance_allowed"], true);
  EXPECT_EQ(allowed["reason"], "");
  state.spark_preset = "some-preset";
  EXPECT_EQ(ok("ignition.policy")["reason"],
            "the Spark result uses a hand-picked stock preset, not your Garage bike");

  EXPECT_EQ(error("ignition.reset_base", {{"slot", "nope"}}), "No table pasted for nope");
  EXPECT_EQ(error("ignition.reset_base"), "bad 'slot': invalid type: null, expected a string");
  paste_ignition();
  state.tables.at(kIgnitionSlot).edited = Rows(35, std::vector<double>(30, 28.0));
  ok("ignition.reset_base", {{"slot", kIgnitionSlot}});
  EXPECT_EQ(state.ignition_base.at(kIgnitionSlot)[3][3], 28.0);
}

}  // namespace
}  // namespace gearloom::testing
