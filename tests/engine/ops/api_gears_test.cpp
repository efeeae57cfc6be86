// "gears.estimate" and "torque.curves" over imported logs.
#include <gtest/gtest.h>

#include "tests/engine/engine_fixture.h"

namespace gearloom {
namespace {

class GearOps : public testing::EngineTest {
 protected:
  void import(std::string name, std::string text) {
    ok("log.import", {{"name", std::move(name)}, {"text", std::move(text)}});
  }
};

TEST_F(GearOps, NoLogsGiveEmptyLists) {
  EXPECT_EQ(write_json(ok("gears.estimate")), R"({"garage_bike":null,"logs":[]})");
  EXPECT_EQ(write_json(ok("torque.curves")), R"({"logs":[]})");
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
  EXPECT_EQ(state.gear_config.min_speed, 15);
  const Json reply =
      ok("gears.estimate", {{"config", Json::parse("[0, 250, 0, 0.03, 0.01, [5.0, 7.5]]")}});
  EXPECT_EQ(state.gear_config.known_ratios, (std::vector<double>{5.0, 7.5}));
  EXPECT_EQ(reply["logs"][0], Json::parse(R"({"log":"nospeed.csv",
                            "error":"No vehicle speed channel, so gears can't be estimated"})"));
  EXPECT_EQ(reply["logs"][1]["garage_check"], nullptr);
  EXPECT_EQ(write_json(reply["logs"][1]["result"]["gears"]),
            R"([{"gear":1,"ratio":5.0,"rel_to_first":1.0,"samples":1},)"
            R"({"gear":2,"ratio":7.5,"rel_to_first":1.5,"samples":1}])");

  const Json torque = ok("torque.curves", {{"config", {{"wot_tps", 80}}}});
  EXPECT_EQ(torque["logs"][0]["error"], "No vehicle speed channel, so gears can't be estimated");
  EXPECT_EQ(torque["logs"][1]["result"]["pulls"], Json::array());

  ok("gears.estimate", {{"config", Json::parse("[10, 240, 2000, 0.04, 0.02, null]")}});
  EXPECT_FALSE(state.gear_config.known_ratios);
  EXPECT_EQ(ok("torque.curves")["logs"][1]["error"],
            "Only 0 usable rows with speed \u2265 10 and rpm \u2265 2000");
}

}  // namespace
}  // namespace gearloom
