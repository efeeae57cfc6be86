// Tests of the target AFR providers of an ignition-advance run.
#include "engine/models/ignadv_target.h"

#include <limits>

#include <gtest/gtest.h>

#include "tests/engine/special_values.h"

namespace gearloom {
namespace {

TEST(IgnAdvTarget, TableLookupAtNearestBreakpoints) {
  // Axes one longer than the values in each direction, and a blank cell.
  const TargetAfrAt at =
      target_afr_from_table({{13.5, 13.2}, {12.9, kNaN}}, {4000, 6000, 8000}, {0, 50, 100});
  struct Case {
    double rpm, tps;
    std::optional<double> target;
  };
  const Case cases[] = {
      {4000, 0, 13.5},           {5000, 25, 13.5},         {5000.1, 25, 12.9},
      {4000, 60, 13.2},          {6000, 50, std::nullopt}, {9000, 0, std::nullopt},
      {4000, 100, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(at(c.rpm, c.tps), c.target) << c.rpm << " " << c.tps;
  EXPECT_FALSE(target_afr_from_table({{13.0}}, {}, {0})(4000, 0).has_value());
  EXPECT_EQ(constant_target_afr(13.0)(9000, 100), 13.0);
}

}  // namespace
}  // namespace gearloom
