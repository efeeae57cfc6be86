// The torque A/B verdict between two torque results.
#include "engine/models/torque_verdict.h"

#include <gtest/gtest.h>

namespace gearloom {
namespace {

// Gear, rpm, torque and interval are the only values a caller can vary. The rest of the point is
// fixed, so two results built here differ only in what a test is about.
TorqueResult one_point(std::uint32_t gear, double rpm, double tau, std::optional<double> ci) {
  TorqueResult result;
  result.curves.push_back({gear, 60.0, {{rpm, 0.0, tau, ci, 20, 3}}});
  return result;
}

TEST(TorqueVerdict, PointsAgainstTheCombinedInterval) {
  struct Case {
    double now;
    std::optional<double> ci_now, ci_before;
    std::string_view verdict;
  };
  // The combined interval is sqrt(0.02² + 0.02²), about 0.028, around the earlier 1.00. A drop of
  // 0.04 is outside it and so worse, while a drop of 0.02 is inside. Without an interval on one
  // side, even 0.50 stays inconclusive.
  const Case cases[] = {
      {0.96, 0.02, 0.02, "worse"},
      {0.98, 0.02, 0.02, "inconclusive"},
      {1.04, 0.02, 0.02, "better"},
      {0.96, std::nullopt, 0.02, "inconclusive"},
      {0.50, 0.02, std::nullopt, "inconclusive"},
  };
  for (const Case& c : cases) {
    const TorqueResult before = one_point(3, 8000, 1.00, c.ci_before);
    const TorqueResult now = one_point(3, 8000, c.now, c.ci_now);
    const std::vector<TorquePointVerdict> verdicts = compare_torque_curves(before.curves[0], now);
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(verdicts[0].verdict, c.verdict) << c.now;
    EXPECT_EQ(verdicts[0].ci.has_value(), c.ci_now && c.ci_before);
    EXPECT_EQ(worse_torque_rpms(before, now).size(), c.verdict == "worse" ? 1u : 0u);
  }
  // Exactly on the interval (ci = sqrt(0.75² + 1²) = 1.25) either way.
  const TorqueResult before = one_point(3, 8000, 2.0, 1.0);
  // These numbers have exact binary forms, so the difference is exactly 1.25. A verdict needs a
  // difference larger than the interval, not equal to it.
  EXPECT_EQ(compare_torque_curves(before.curves[0], one_point(3, 8000, 0.75, 0.75))[0].verdict,
            "inconclusive");
  EXPECT_EQ(compare_torque_curves(before.curves[0], one_point(3, 8000, 3.25, 0.75))[0].verdict,
            "inconclusive");
}

TEST(TorqueVerdict, OnlyTheSameGearAndRpmCompare) {
  const TorqueResult before = one_point(3, 8000, 1.0, 0.02);
  EXPECT_TRUE(compare_torque_curves(before.curves[0], one_point(3, 8500, 0.5, 0.02)).empty());
  EXPECT_TRUE(compare_torque_curves(before.curves[0], one_point(4, 8000, 0.5, 0.02)).empty());
  EXPECT_TRUE(worse_torque_rpms(before, TorqueResult{}).empty());
  EXPECT_TRUE(worse_torque_rpms(TorqueResult{}, before).empty());
  // The points match on gear and rpm, so a verdict is still given, but a NaN difference is neither
  // above nor below the interval.
  const TorqueResult nan_diff = one_point(3, 8000, std::nan(""), 0.02);
  EXPECT_EQ(compare_torque_curves(before.curves[0], nan_diff)[0].verdict, "inconclusive");
}

TEST(TorqueVerdict, TheFirstPreviousPointWithinAMillionthWins) {
  // Both points lie 0.0000005 rpm from 8000. Matching the second one, 2.0, would turn the verdict
  // into worse.
  TorqueResult before;
  before.curves.push_back(
      {3, 60.0, {{8000.0000005, 0, 0.5, 0.01, 20, 3}, {7999.9999995, 0, 2.0, 0.01, 20, 3}}});
  const auto verdicts = compare_torque_curves(before.curves[0], one_point(3, 8000, 1.0, 0.01));
  ASSERT_EQ(verdicts.size(), 1u);
  EXPECT_EQ(verdicts[0].verdict, "better");  // against 0.5, the first in curve order
}

}  // namespace
}  // namespace gearloom
