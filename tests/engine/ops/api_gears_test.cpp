// "gears.estimate" and "torque.curves" over imported logs.
#include <gtest/gtest.h>

#include <string>

#include "tests/engine/engine_fixture.h"

namespace gearloom {
namespace {

// Checks the gear estimate and the torque curves over logs imported as short CSV texts, from no
// log at all to logs in which no gear can be found. The fixture feeds each text in through import,
// and both operations then answer one entry per log, each with its own error or result. They share
// the engine state: a gear config sent with gears.estimate is stored there and torque.curves reads
// it later, so the order of calls within a test matters.
class GearOps : public testing::EngineTest {
 protected:
  void import(std::string name, std::string text) {
    ok("log.import", {{"name", std::move(name)}, {"text", std::move(text)}});
  }
};

TEST_F(GearOps, NoLogsGiveEmptyLists) {
  EXPECT_EQ(write_json(ok("gears.estimate")), R"({"garage_bike":null,"logs":[]})");
  EXPECT_EQ(write_json(ok("torque.curves")), R"({"logs":[]})");
  // The garage part of the reply does not depend on logs. It holds id, model and name, and the
  // name left unset here comes back as null.
  state.garage.picked = "b";
  GarageBike bike;
  bike.id = "b";
  bike.model = "SP";
  state.garage.picked_bike = bike;
  EXPECT_EQ(write_json(ok("gears.estimate")["garage_bike"]),
            R"({"id":"b","model":"SP","name":null})");
}

TEST_F(GearOps, ConfigIsStoredWhenItReadsAndEachLogAnswersAlone) {
  import("nospeed.csv", "Time,RPM,TPS\n0,5000,100\n0.02,5000,100\n");
  import("ratios.csv", "Time,RPM,Speed,TPS\n0,1000,200,100\n0.02,1500,200,100\n");

  ok("gears.estimate", {{"config", {{"min_speed", 10}}}});
  // An object holding only min_speed does not read as a config: the call still succeeds, but the
  // stored limit stays at 15 instead of becoming 10.
  EXPECT_EQ(state.gear_config.min_speed, 15);
  // The array form is positional: minimum speed, maximum speed and minimum rpm come first and the
  // rider's ratios last. Zero minimums let both rows of ratios.csv count.
  const Json reply =
      ok("gears.estimate", {{"config", Json::parse("[0, 250, 0, 0.03, 0.01, [5.0, 7.5]]")}});
  EXPECT_EQ(state.gear_config.known_ratios, (std::vector<double>{5.0, 7.5}));
  EXPECT_EQ(reply["logs"][0], Json::parse(R"({"log":"nospeed.csv",
                            "error":"No vehicle speed channel, so gears can't be estimated"})"));
  EXPECT_EQ(reply["logs"][1]["garage_check"], nullptr);
  // The rows give 1000 / 200 = 5.0 and 1500 / 200 = 7.5, so each matches one known ratio and gets
  // one sample; rel_to_first is 7.5 / 5.0 = 1.5. Comparing text also checks that 5.0 is not
  // written as 5.
  EXPECT_EQ(write_json(reply["logs"][1]["result"]["gears"]),
            R"([{"gear":1,"ratio":5.0,"rel_to_first":1.0,"samples":1},)"
            R"({"gear":2,"ratio":7.5,"rel_to_first":1.5,"samples":1}])");

  const Json torque = ok("torque.curves", {{"config", {{"wot_tps", 80}}}});
  EXPECT_EQ(torque["logs"][0]["error"], "No vehicle speed channel, so gears can't be estimated");
  EXPECT_EQ(torque["logs"][1]["result"]["pulls"], Json::array());

  ok("gears.estimate", {{"config", Json::parse("[10, 240, 2000, 0.04, 0.02, null]")}});
  EXPECT_FALSE(state.gear_config.known_ratios);
  // No config is passed here, so the limits 10 and 2000 in the message come from the one
  // gears.estimate stored just before. Both rows, at 1000 and 1500 rpm, fall below 2000.
  EXPECT_EQ(ok("torque.curves")["logs"][1]["error"],
            "Only 0 usable rows with speed \u2265 10 and rpm \u2265 2000");
}

// Logs whose every row is usable but that give no gear a positive ratio can
// be near: no peak below or above the counted ratios, none with a raised
// speed limit, an empty rider list, a rider list of zeros or negatives. Each
// still answers, with no row assigned.
struct NoGearCase {
  const char* name;
  double rpm;
  double speed;
  const char* config;  // JSON of "config", or "" for none
  const char* source;
  const char* gears;  // JSON
  const char* notes;  // JSON
};

// The source text shows which path chose the gears. An empty rider list still counts as rider
// supplied; only a null or absent list leads to clustering.
constexpr const char* kClustered = "clusters of RPM \u00f7 speed (estimated)";
constexpr const char* kRiders = "known ratios (rider supplied)";

// The ratio is rpm ÷ speed: 2500 / 250 = 10, 7500 / 15 = 500 and 3150 / 350 = 9. Some rows sit
// exactly on a limit, such as speed 250 with a maximum of 250, and must still count as usable, so
// the limits are inclusive.
const NoGearCase kNoGearCases[] = {
    {"ratio 10, below every peak", 2500, 250, "", kClustered, "[]", "[]"},
    {"ratio 500, above the counted range", 7500, 15, "", kClustered, "[]", "[]"},
    {"ratio 9 with max_speed 350", 3150, 350, "[15, 350, 2500, 0.03, 0.01, null]", kClustered, "[]",
     R"(["speed reads 255 on some rows (no data); those rows are skipped"])"},
    {"empty rider list", 2500, 250, "[15, 250, 2500, 0.03, 0.01, []]", kRiders, "[]", "[]"},
    {"rider list of zero", 2500, 250, "[15, 250, 2500, 0.03, 0.01, [0]]", kRiders,
     R"([{"gear":1,"ratio":0,"rel_to_first":null,"samples":0}])", "[]"},
    {"rider list of a negative", 2500, 250, "[15, 250, 2500, 0.03, 0.01, [-10]]", kRiders,
     R"([{"gear":1,"ratio":-10,"rel_to_first":1,"samples":0}])", "[]"},
};

// 210 rows at one rpm and speed, full throttle, 20 Hz.
std::string steady_log(double rpm, double speed) {
  std::string text = "Time,RPM,Speed,TPS\n";
  for (int i = 0; i < 210; ++i) {
    text += fmt_num(i * 0.05) + "," + fmt_num(rpm) + "," + fmt_num(speed) + ",100\n";
  }
  return text;
}

TEST_F(GearOps, LogsWithoutAGearAnswerEveryOperation) {
  const Json torque_notes = {
      "Relative torque proxy from dRPM/dt; wind, slope, traction/wheelie control and rider "
      "position all distort it. Not horsepower.",
      "Only 0 usable full-throttle pull(s); comparisons need at least 3 per condition"};
  for (const NoGearCase& c : kNoGearCases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh state. Otherwise the logs would pile up past the one expected below,
    // and a config stored by an earlier case would carry over into the next.
    state = make_engine_state();
    import("steady.csv", steady_log(c.rpm, c.speed));
    const Json args = *c.config == '\0' ? Json::object() : Json{{"config", Json::parse(c.config)}};

    const Json gears = ok("gears.estimate", args);
    ASSERT_EQ(gears["logs"].size(), 1u);
    EXPECT_EQ(gears["logs"][0]["garage_check"], nullptr);
    // The whole result is compared, so an unexpected extra key fails too. All 210 rows are usable
    // while none is assigned, which separates "no gear near" from "no usable data". For the zero
    // ratio rel_to_first is null, as 0 / 0 has no value; for -10 it is -10 / -10 = 1.
    EXPECT_EQ(gears["logs"][0]["result"], (Json{{"gears", Json::parse(c.gears)},
                                                {"usable_rows", 210},
                                                {"assigned_rows", 0},
                                                {"source", c.source},
                                                {"notes", Json::parse(c.notes)}}));

    const Json torque = ok("torque.curves");
    ASSERT_EQ(torque["logs"].size(), 1u);
    EXPECT_EQ(
        torque["logs"][0],
        (Json{{"log", "steady.csv"},
              {"result",
               {{"pulls", Json::array()}, {"curves", Json::array()}, {"notes", torque_notes}}}}));

    // No ignition table is pasted, so observed mode has to answer from the log alone, even when
    // that log has no gear.
    EXPECT_EQ(ok("ignition.advance", {{"observed", true}})["observed"], true);
  }
}

}  // namespace
}  // namespace gearloom
