// The nearest breakpoint: the rule's facts, and the locator against the scan
// over random axes of every shape a paste can give.
#include "engine/models/ignadv_axis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "tests/engine/special_values.h"

namespace gearloom {
namespace {

// The rule as written: scanning from the first, a later breakpoint wins only
// when it is closer by more than 1e-12.
std::optional<std::size_t> scan_axis(const std::vector<double>& axis, double value) {
  if (axis.empty()) return std::nullopt;
  std::size_t best = 0;
  for (std::size_t i = 1; i < axis.size(); ++i) {
    if (std::fabs(axis[i] - value) < std::fabs(axis[best] - value) - 1e-12) best = i;
  }
  return best;
}

TEST(IgnAdvAxis, TheRulesFacts) {
  struct Case {
    std::vector<double> axis;
    double value;
    std::optional<std::size_t> index;
  };
  const Case cases[] = {
      {{}, 1, std::nullopt},
      {{0, 10, 20}, 5, 0},            // halfway: the lower index
      {{0, 10, 20}, 5 + 1e-9, 1},     // clearly nearer the later one
      {{0, 10, 20}, 5 + 4e-13, 0},    // nearer, but not by more than 1e-12
      {{0, 10, 20}, 99, 2},           // beyond the last
      {{0, 10, 20}, -99, 0},          // beyond the first
      {{20, 10, 0}, 15, 0},           // decreasing: the tie still goes to the lower index
      {{20, 10, 0}, 99, 0},           // beyond the first of a decreasing axis
      {{0, 10, 10, 20}, 11, 1},       // duplicates: the first of them
      {{10, 0, 20, 0}, 1, 1},         // unsorted
      {{4000, 4500, 5000}, 4250, 0},  // the engine-speed tie of the statistics
      {{0, 10, 20}, kNaN, 0},         // a blank value beats nothing
      {{0, 10, 20}, kInf, 0},         // every distance is infinite
      {{kNaN, 10, 20}, 19, 0},        // a blank first breakpoint is never beaten
      {{0, kNaN, 20}, 19, 2},         // a later blank one never wins
      {{-kInf, 0, kInf}, 1e308, 1},   // infinite breakpoints are infinitely far
      {{0, 1, 2}, 1e300, 0},          // every distance rounds to the same number
      {{5, 5, 5}, 5, 0},              // one breakpoint many times
      {{-0.0, 0.0, 1}, 0.2, 0},       // signed zeros are one breakpoint
      {{0, 5e-13, 1e-12, 1.5e-12, 2e-12}, 3e-12, 3},  // packed: the winner trails the nearest
  };
  for (const Case& c : cases) {
    const std::string label = ::testing::PrintToString(c.axis) + " at " + std::to_string(c.value);
    EXPECT_EQ(scan_axis(c.axis, c.value), c.index) << label;
    EXPECT_EQ(nearest_breakpoint(c.axis, c.value), c.index) << label;
    EXPECT_EQ(BreakpointLocator(c.axis).nearest(c.value), c.index) << label;
  }
}

// Axes of the shapes a paste can give, and values that probe their ties.
class AxisMaker {
 public:
  explicit AxisMaker(std::uint64_t seed) : random_(seed) {}

  std::vector<double> axis() {
    const std::size_t n = 1 + pick(40);
    const double start = uniform(-200, 200) * std::pow(10.0, static_cast<double>(pick(9)) - 4);
    std::vector<double> out;
    double at = start;
    for (std::size_t i = 0; i < n; ++i) {
      out.push_back(at);
      at += gap();
    }
    switch (pick(6)) {
      case 0:
        std::reverse(out.begin(), out.end());
        break;
      case 1:
        std::shuffle(out.begin(), out.end(), random_);
        break;
      default:
        break;
    }
    if (pick(4) == 0) out[pick(n)] = out[pick(n)];  // a duplicate
    if (pick(8) == 0) out[pick(n)] = pick(2) ? kNaN : (pick(2) ? kInf : -kInf);
    return out;
  }

  double value(const std::vector<double>& axis) {
    const double a = axis[pick(axis.size())];
    const double b = axis[pick(axis.size())];
    switch (pick(9)) {
      case 0:
        return a;
      case 1:
        return a + (b - a) / 2;  // a tie
      case 2:
        return a + (b - a) / 2 + uniform(-3, 3) * 1e-13;  // a near tie
      case 3:
        return a + uniform(-3, 3) * 1e-12;  // next to a breakpoint
      case 4:
        return std::nextafter(a + (b - a) / 2, pick(2) ? kInf : -kInf);
      case 5:
        return (pick(2) ? 1 : -1) * std::pow(10.0, uniform(2, 300));  // beyond the ends
      case 6:
        return pick(3) == 0 ? kNaN : (pick(2) ? kInf : -kInf);
      default:
        return uniform(-300, 300);
    }
  }

 private:
  std::size_t pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }
  double uniform(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(random_);
  }

  // Mostly ordinary steps; some equal, some inside 1e-12, some huge.
  double gap() {
    switch (pick(10)) {
      case 0:
        return 0.0;
      case 1:
        return uniform(0, 2e-12);
      case 2:
        return uniform(0, 1e-9);
      case 3:
        return 1e6;
      default:
        return uniform(0.1, 20);
    }
  }

  std::mt19937_64 random_;
};

TEST(IgnAdvAxis, TheLocatorAnswersWhatTheScanAnswers) {
  AxisMaker maker(20240611);
  for (int a = 0; a < 4000; ++a) {
    const std::vector<double> axis = maker.axis();
    const BreakpointLocator locator(axis);
    for (int v = 0; v < 60; ++v) {
      const double value = maker.value(axis);
      ASSERT_EQ(locator.nearest(value), scan_axis(axis, value))
          << ::testing::PrintToString(axis) << " at " << value;
    }
  }
}

// Breakpoints packed closer than 1e-12 chain the scan's winners along; the
// locator hands such values to the scan and still agrees.
TEST(IgnAdvAxis, PackedBreakpointsAgreeToo) {
  std::vector<double> axis;
  for (int i = 0; i < 400; ++i) axis.push_back(1.0 + i * 3e-13);
  const BreakpointLocator locator(axis);
  for (double value : {0.0, 1.0 + 50e-13, 1.0 + 119.7e-13, 2.0, 1e300}) {
    EXPECT_EQ(locator.nearest(value), scan_axis(axis, value)) << value;
  }
}

}  // namespace
}  // namespace gearloom
