// The nearest-gear search against a plain scan of every gear, over random
// gear lists and ratios chosen where a search goes wrong: at and beside the
// points where two gears are equally far, at 0, infinity and not-a-number,
// across signs, and at magnitudes where the division overflows or underflows.
#include "engine/models/gear_nearest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tests/engine/special_values.h"

namespace gearloom {
namespace {

// Every gear in turn; a later gear wins only when strictly nearer.
std::optional<GearMatch> scan(const std::vector<double>& ratios, double ratio) {
  std::optional<GearMatch> best;
  for (std::uint32_t k = 0; k < ratios.size(); ++k) {
    const double d = std::abs(ratio / ratios[k] - 1.0);
    if (std::isnan(d)) continue;
    if (!best || d < best->distance) best = GearMatch{k, d};
  }
  return best;
}

void expect_same(const std::vector<double>& ratios, const NearestGear& nearest, double ratio) {
  const std::optional<GearMatch> want = scan(ratios, ratio);
  const std::optional<GearMatch> got = nearest.find(ratio);
  ASSERT_EQ(got.has_value(), want.has_value()) << "ratio " << ratio;
  if (!want) return;
  ASSERT_EQ(got->index, want->index) << "ratio " << ratio << " of " << ratios.size() << " gears";
  ASSERT_EQ(got->distance, want->distance) << "ratio " << ratio;
}

class GearLists {
 public:
  explicit GearLists(std::uint64_t seed) : random_(seed) {}

  double uniform(double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random_);
  }
  std::size_t below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }
  // 10^e for e uniform in [low, high]: a magnitude anywhere in a wide range.
  double magnitude(double low, double high) { return std::pow(10.0, uniform(low, high)); }

  // A gearbox, small whole numbers (many exact ties), a wide spread of
  // magnitudes, or pairs of neighbouring doubles; with repeats and, at times, zeros,
  // negatives, infinities and not-a-numbers.
  std::vector<double> list() {
    const std::size_t kind = below(4);
    const std::size_t count = kind == 0 ? 1 + below(8) : 1 + below(400);
    std::vector<double> ratios;
    for (std::size_t k = 0; k < count; ++k) {
      switch (kind) {
        case 0:
          ratios.push_back(uniform(20, 150));
          break;
        case 1:
          ratios.push_back(static_cast<double>(1 + below(60)));
          break;
        case 2:
          ratios.push_back(magnitude(-300, 300));
          break;
        default:
          // A double and its neighbour above or below: equally far from
          // many ratios after rounding.
          ratios.push_back(k % 2 == 0
                               ? uniform(1, 200)
                               : std::nextafter(ratios.back(), below(2) == 0 ? kInf : -kInf));
      }
    }
    const std::size_t odd = below(6);
    for (std::size_t i = 0; i < odd; ++i) {
      const double specials[] = {0.0,
                                 -0.0,
                                 kInf,
                                 -kInf,
                                 kNaN,
                                 -uniform(1, 100),
                                 -magnitude(-300, 300),
                                 ratios[below(ratios.size())],
                                 5e-324};
      ratios.insert(ratios.begin() + static_cast<std::ptrdiff_t>(below(ratios.size() + 1)),
                    specials[below(std::size(specials))]);
    }
    return ratios;
  }

  // Ratios at and around the gears and the points between two of them where
  // both are equally far, and anywhere else.
  std::vector<double> ratios_for(const std::vector<double>& gears) {
    std::vector<double> out = {0.0, -0.0, kInf, -kInf, kNaN, 1e-310, -1e-310, 1e308, -1e308};
    for (int i = 0; i < 300; ++i) {
      const double a = gears[below(gears.size())];
      const double b = gears[below(gears.size())];
      const double even = 2.0 / (1.0 / a + 1.0 / b);
      double r = 0;
      switch (below(6)) {
        case 0:
          r = even;
          break;
        case 1:
          r = std::nextafter(even, below(2) == 0 ? kInf : -kInf);
          break;
        case 2:
          r = even * (1.0 + (uniform(-1, 1) * 1e-12));
          break;
        case 3:
          r = a * (1.0 + uniform(-0.2, 0.2));
          break;
        case 4:
          r = a;
          break;
        default:
          r = magnitude(-320, 308);
      }
      out.push_back(below(5) == 0 ? -r : r);
    }
    return out;
  }

 private:
  std::mt19937_64 random_;
};

TEST(NearestGear, MatchesThePlainScanOnRandomListsAndRatios) {
  GearLists lists(20240917);
  for (int trial = 0; trial < 600; ++trial) {
    const std::vector<double> gears = lists.list();
    const NearestGear nearest(gears);
    for (double ratio : lists.ratios_for(gears)) {
      expect_same(gears, nearest, ratio);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// Runs of many gears exactly as far as the nearest, where the lowest gear
// number must come from the middle of the run: a ratio that overflows
// against every small gear, one that underflows against every large gear,
// and a ratio of the other sign that every gear leaves at 1 after rounding.
TEST(NearestGear, LongRunsOfEquallyNearGearsGiveTheLowestGearNumber) {
  std::vector<double> small;
  std::vector<double> large;
  for (int k = 0; k < 500; ++k) {
    small.push_back(1e-300 * (1.0 + (k * 7919 % 500)));
    large.push_back(1e300 * (1.0 + (k * 7919 % 500)));
  }
  const std::vector<std::pair<std::vector<double>, double>> cases = {
      {small, 1e300}, {large, 1e-300},     {large, -1e-10},    {small, -1e300},
      {{}, 5.0},      {{kNaN, kNaN}, 5.0}, {{0.0, kNaN}, 0.0}, {{kInf, -kInf}, kInf}};
  for (const auto& [gears, ratio] : cases) {
    const NearestGear nearest(gears);
    expect_same(gears, nearest, ratio);
    expect_same(gears, nearest, -ratio);
  }
}

}  // namespace
}  // namespace gearloom
