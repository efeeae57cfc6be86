// The idle filter decides whether a ride's idle rows reach the fuel
// correction: an idle rpm read as a thousandth of itself lets a long idle
// lean the idle cell by the full cap.
#include <gtest/gtest.h>

#include <string>

#include "tests/engine/engine_fixture.h"

namespace gearloom::testing {
namespace {

constexpr const char* kIdleSlot = "unknown/fuel_iap/lower";

// 300 rows at 1200 rpm and 26.2 kPa running AFR 15.2 (15.1 and 15.3 in
// turn, since a flat AFR channel reads as no wideband), 50 rows a second.
std::string idle_ride() {
  std::string text = "Time,RPM,IAP,AFR\n";
  for (int row = 0; row < 300; ++row) {
    text += fmt_fixed(static_cast<double>(row) * 0.02, 2) + ",1200,26.2," +
            (row % 2 == 0 ? "15.1" : "15.3") + "\n";
  }
  return text;
}

class IdleFilter : public EngineTest {
 public:
  void SetUp() override {
    ok("table.paste", {{"table_id", "fuel_iap"},
                       {"instance", "lower"},
                       {"text", labeled_table({800, 1200, 1600}, {20, 26.2, 32.4}, "2600")}});
    ok("log.import", {{"name", "idle.csv"}, {"text", idle_ride()}});
  }

  Json analyze(double idle_rpm) {
    const Json filters = {
        {"warm_coolant_c", 70},
        {"idle_rpm", idle_rpm},
        {"idle_tps", 2},
        {"afr_min", 10},
        {"afr_max", 17},
        {"decel_tps", 1},
        {"delay_curve", Json::array({Json::array({1000, 600}), Json::array({4000, 300})})}};
    return ok("fuel.analyze", {{"slot", kIdleSlot}, {"target_afr", 14.0}, {"filters", filters}});
  }
};

TEST_F(IdleFilter, IdleRowsLeanTheIdleCellOnlyWhenTheFilterLetsThemThrough) {
  for (double idle_rpm : {0.0, 1.8}) {
    SCOPED_TRACE(idle_rpm);
    const Json reply = analyze(idle_rpm);
    EXPECT_EQ(reply["filter_stats"][0]["stats"]["idle"], 0);
    const Json& changes = reply["approval"]["changes"];
    ASSERT_EQ(changes.size(), 1u) << changes.dump();
    EXPECT_EQ(changes[0]["row"], 1);  // 1200 rpm
    EXPECT_EQ(changes[0]["col"], 1);  // 26.2 kPa
    EXPECT_EQ(changes[0]["old"], 2600.0);
    EXPECT_EQ(changes[0]["proposed"], 2808.0);  // +8.0 %, the cap
  }

  const Json reply = analyze(1800);
  EXPECT_EQ(reply["filter_stats"][0]["stats"]["idle"], 300);
  EXPECT_EQ(reply["result"]["used_samples"], 0);
  const Json& approval = reply["approval"];
  EXPECT_TRUE(approval.is_null() || approval["changes"].empty()) << approval.dump();
}

}  // namespace
}  // namespace gearloom::testing
