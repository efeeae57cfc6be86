// The torque proxy: settings, full-throttle pulls, slopes and curves.
#include "engine/models/torque.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "tests/engine/models/log_builder.h"
#include "tests/engine/special_values.h"

namespace gearloom {
namespace {

using testing::add_row;
using testing::make_log;

// A pull log: RPM, TPS, AFR at `hz`, rpm rising by `rate` per second from
// 5000; every row in gear 1 unless the assignment says otherwise.
struct PullLog {
  // Tests reach into the columns by position, with AFR at index 2, so the order matters.
  LogData log = make_log({"RPM", "TPS", "AFR"});
  GearEstimate gears;
};

PullLog pull_log(double seconds, double hz, double rate, double tps = 100, double afr = 12.8) {
  PullLog out;
  // The extra row puts both ends in the log: 1 s at 20 Hz is 21 rows, from 0 to 1.0. Rounding
  // keeps a product just below a whole number from losing a row.
  const auto rows = static_cast<std::size_t>(std::llround(seconds * hz)) + 1;
  for (std::size_t i = 0; i < rows; ++i) {
    // Dividing the row number, instead of adding up steps, keeps rounding errors from building up,
    // so tests can compare end times exactly.
    const double t = static_cast<double>(i) / hz;
    add_row(out.log, t, {5000 + rate * t, tps, afr});
  }
  out.gears.gears = {{1, 60.0, rows, 1.0}};
  out.gears.assignment.assign(rows, 1);
  return out;
}

TEST(TorqueConfigReader, TenMembersOrDefaults) {
  // An object with one of the ten members is refused as a whole; the missing nine are not filled
  // in.
  const Json one = {{"wot_tps", 80}};
  EXPECT_FALSE(read_torque_config(&one));
  const Json array = Json::parse("[85, 1, 70, 110, 11, 14.5, 0.2, 250, 0.1, 10]");
  const std::optional<TorqueConfig> config = read_torque_config(&array);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->wot_tps, 85);
  EXPECT_EQ(config->coolant_min, 70);
  EXPECT_EQ(config->afr_max, 14.5);
  EXPECT_EQ(config->window_s, 0.2);
  EXPECT_EQ(config->bin_rpm, 250);
  EXPECT_EQ(config->min_bin_samples, 10u);
  // Refused in turn: nine elements, a sample count with a fraction, a negative sample count, and
  // null.
  for (const char* bad : {"[85, 1, 70, 110, 11, 14.5, 0.2, 250, 0.1]",
                          "[85, 1, 70, 110, 11, 14.5, 0.2, 250, 0.1, 2.5]",
                          "[85, 1, 70, 110, 11, 14.5, 0.2, 250, 0.1, -1]", "null"}) {
    const Json value = Json::parse(bad);
    EXPECT_FALSE(read_torque_config(&value)) << bad;
  }
}

TEST(TorquePulls, EdgesOfThePullRules) {
  // 1 s at 20 Hz, throttle exactly at wot_tps, steps exactly max_gap_s.
  PullLog exact = pull_log(1.0, 20, 3000, 90);
  TorqueConfig config;
  // In doubles 0.4 - 0.35 comes out slightly above 0.05, so the gap test must leave room for
  // rounding or this pull would be split.
  config.max_gap_s = 0.05;
  const auto pulls = find_full_throttle_pulls(exact.log, exact.gears.assignment, config);
  ASSERT_TRUE(pulls.ok());
  ASSERT_EQ(pulls.value().size(), 1u);
  EXPECT_EQ(pulls.value()[0].id, 1u);
  EXPECT_EQ(pulls.value()[0].t_end, 1.0);
  EXPECT_EQ(pulls.value()[0].rpm_end, 8000);

  // A gear change halfway ends the first pull; each half is too short.
  PullLog split = pull_log(2.0, 20, 3000);
  // Row 20 is at 1.0 s, so the first part runs from 0 to 0.95 and the second from 1.0 to 2.0.
  for (std::size_t i = 20; i < split.gears.assignment.size(); ++i) split.gears.assignment[i] = 2;
  // A pull lasts from its first row to its last, and a length equal to the minimum counts, so both
  // parts qualify.
  config.min_seconds = 0.95;
  const auto halves = find_full_throttle_pulls(split.log, split.gears.assignment, config);
  ASSERT_EQ(halves.value().size(), 2u);
  EXPECT_EQ(halves.value()[1].gear, 2u);
  EXPECT_EQ(halves.value()[1].t_start, 1.0);
  config.min_seconds = 1.0;
  EXPECT_EQ(find_full_throttle_pulls(split.log, split.gears.assignment, config).value().size(),
            1u);  // 0 to 0.95 is short, 1 to 2 counts

  // A lean AFR breaks the pull, unless the channel never reads like an AFR.
  PullLog lean = pull_log(2.0, 20, 3000, 100, 14.5);
  EXPECT_TRUE(find_full_throttle_pulls(lean.log, lean.gears.assignment, {}).value().empty());
  PullLog dead = pull_log(2.0, 20, 3000, 100, 25);
  // Neither 25 nor 0 passes for an AFR, so the channel is ignored. Were it used, no row would
  // count as part of a pull.
  dead.log.columns[2][3] = 0;
  EXPECT_EQ(find_full_throttle_pulls(dead.log, dead.gears.assignment, {}).value().size(), 1u);

  EXPECT_EQ(find_full_throttle_pulls(make_log({"TPS"}), {}, {}).error(), "No RPM channel");
  EXPECT_EQ(find_full_throttle_pulls(make_log({"RPM"}), {}, {}).error(),
            "No throttle (ETV/TPS) channel");
}

TEST(TorqueCurves, ASteadyRampGivesItsSlopeInEveryBin) {
  PullLog ramp = pull_log(4.0, 50, 1500);
  TorqueConfig config;
  config.min_bin_samples = 5;
  const Result<TorqueResult> result = torque_curves(ramp.log, ramp.gears, config);
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_EQ(result.value().curves.size(), 1u);
  const TorqueCurve& curve = result.value().curves[0];
  EXPECT_EQ(curve.ratio, 60);
  ASSERT_FALSE(curve.points.empty());
  // The ramp starts at 5000 rpm, and its first bin is reported under that speed.
  EXPECT_EQ(curve.points.front().rpm, 5000);
  for (const TorquePoint& point : curve.points) {
    // A rise of 1500 rpm per second times pi / 30 is about 157.08 rad/s². The slope is the same in
    // every bin, so each one equals the largest and reads 100.
    EXPECT_NEAR(point.domega_dt, 1500 * std::numbers::pi / 30, 1e-6);
    EXPECT_NEAR(point.tau_rel, 100, 1e-9);
    EXPECT_FALSE(point.ci95);  // one pull
    EXPECT_EQ(point.pulls, 1u);
  }
  EXPECT_EQ(result.value().notes.size(), 2u);
  EXPECT_EQ(result.value().notes[1],
            "Only 1 usable full-throttle pull(s); comparisons need at least 3 per condition");
  EXPECT_EQ(write_torque_result(result.value())["curves"][0]["points"][0]["ci95"], nullptr);

  // The ramp has 201 rows, so no bin can reach 1000 samples and the curve is dropped without an
  // error.
  config.min_bin_samples = 1000;
  EXPECT_TRUE(torque_curves(ramp.log, ramp.gears, config).value().curves.empty());
}

TEST(TorqueCurves, WindowsNeedThreeRows) {
  // 0.15 s at 10 Hz holds the centre only; at 20 Hz it holds three rows.
  PullLog slow = pull_log(3.0, 10, 1500);
  TorqueConfig config;
  // Rows at 10 Hz are 0.1 s apart, so the gap limit must allow that. Otherwise the result would be
  // empty for lack of a pull, not because of the window.
  config.max_gap_s = 0.2;
  // With a minimum of one sample no bin is dropped, so the sum below counts every slope.
  config.min_bin_samples = 1;
  EXPECT_TRUE(torque_curves(slow.log, slow.gears, config).value().curves.empty());
  PullLog fast = pull_log(3.0, 20, 1500);
  const TorqueResult result = torque_curves(fast.log, fast.gears, config).value();
  std::uint64_t slopes = 0;
  for (const TorquePoint& point : result.curves.at(0).points) slopes += point.samples;
  // The 3 s log has 61 rows. Those at 0, 0.05, 2.95 and 3.0 s lie too near an end, which leaves
  // 57.
  EXPECT_EQ(slopes, 57u);  // every row 0.075 s or more from both ends
}

TEST(TorqueCurves, ThreePullsGiveIntervalsAndDecelerationsStayUnscaled) {
  LogData log = make_log({"RPM", "TPS"});
  GearEstimate gears;
  gears.gears = {{1, 80.0, 0, 1.0}, {2, 40.0, 0, 0.5}};
  double t = 0;
  // The pulls rise at 1400, 1500 and 1600 rpm per second, and this spread is what makes the
  // interval wider than 0. The time runs on from pull to pull.
  for (int pull = 0; pull < 3; ++pull) {
    for (int i = 0; i <= 100; ++i, t += 0.02) {
      add_row(log, t, {5000 + (1400 + 100 * pull) * 0.02 * i, 100});
      gears.assignment.push_back(2);
    }
    // Ten rows at 10 percent throttle end each pull; without them the three would run together.
    for (int i = 0; i < 10; ++i, t += 0.02) {
      add_row(log, t, {5000, 10});
      gears.assignment.push_back(2);
    }
  }
  TorqueConfig config;
  config.min_bin_samples = 1;
  const TorqueResult result = torque_curves(log, gears, config).value();
  EXPECT_EQ(result.pulls.size(), 3u);
  // The note about too few pulls is gone, since three meet its minimum.
  EXPECT_EQ(result.notes.size(), 1u);
  const TorquePoint& first = result.curves.at(0).points.at(0);
  EXPECT_EQ(first.pulls, 3u);
  ASSERT_TRUE(first.ci95);
  EXPECT_GT(*first.ci95, 0);

  // Falling rpm everywhere: the largest tau is not above 0, nothing scales.
  for (double& rpm : log.columns[0]) rpm = 20000 - rpm;
  // The mirrored log falls from 15000 rpm at the same rates, so every slope is negative.
  const TorqueResult falling = torque_curves(log, gears, config).value();
  const TorquePoint& point = falling.curves.at(0).points.at(0);
  EXPECT_LT(point.tau_rel, 0);
  EXPECT_DOUBLE_EQ(point.tau_rel, point.domega_dt);  // gear 2 is the shortest: scale 1
}

TEST(TorqueCurves, BlankRpmAndHostileBinsStayDefined) {
  PullLog ramp = pull_log(2.0, 50, 1500);
  // The blank sits in the middle of the pull, at 1.0 s of 2.
  ramp.log.columns[0][50] = kNaN;
  TorqueConfig config;
  config.min_bin_samples = 1;
  config.bin_rpm = 0;  // every bin at the limits of the range
  const Result<TorqueResult> result = torque_curves(ramp.log, ramp.gears, config);
  ASSERT_TRUE(result.ok());
  const Json written = write_torque_result(result.value());
  EXPECT_TRUE(written.contains("curves"));
  // A window of negative length holds no rows, so no slope is formed and the result is empty but
  // still a success.
  config.window_s = -1;
  EXPECT_TRUE(torque_curves(ramp.log, ramp.gears, config).value().curves.empty());
}

}  // namespace
}  // namespace gearloom
