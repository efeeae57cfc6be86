// Gear estimation: clustering, the rider's ratios, row assignment and the
// settings reader.
#include "engine/models/gear_estimate.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "tests/engine/models/log_builder.h"

namespace gearloom {
namespace {

using testing::add_row;
using testing::make_log;

// `rows` rows per ratio, rpm rising from 4000, speed = rpm / ratio.
LogData ratio_log(const std::vector<double>& ratios, std::size_t rows) {
  LogData log = make_log({"Engine RPM", "Vehicle Speed"});
  double t = 0;
  for (double ratio : ratios) {
    for (std::size_t i = 0; i < rows; ++i) {
      // Dividing this rpm by the speed gives the ratio back, so each row sits on its gear whatever
      // the rpm. At ratio 60 the first row is 4000 rpm at a speed of about 66.7.
      const double rpm = 4000 + 10.0 * static_cast<double>(i);
      add_row(log, t, {rpm, rpm / ratio});
      // Time runs on across the ratios and does not restart, so the log stays in time order.
      t += 0.02;
    }
  }
  return log;
}

// Both floors are 0 so that rows at low speed or rpm reach the assignment; the default floors
// would drop them before the gears are compared.
GearConfig known(std::vector<double> ratios, double tolerance = 0.03) {
  GearConfig config;
  config.min_rpm = 0;
  config.min_speed = 0;
  config.tolerance = tolerance;
  config.known_ratios = std::move(ratios);
  return config;
}

TEST(GearEstimate, ClustersBecomeGearsLargestRatioFirst) {
  // Out of order on purpose: gears must be numbered by ratio, not by when they first appear in the
  // log.
  const std::vector<double> ratios = {48, 110, 70, 85, 60, 53};
  const Result<GearEstimate> estimate = estimate_gear_ratios(ratio_log(ratios, 300), {});
  ASSERT_TRUE(estimate.ok()) << estimate.error();
  const GearEstimate& e = estimate.value();
  ASSERT_EQ(e.gears.size(), 6u);
  const double expected[] = {110, 85, 70, 60, 53, 48};
  for (std::size_t k = 0; k < 6; ++k) {
    EXPECT_EQ(e.gears[k].gear, k + 1);
    EXPECT_NEAR(e.gears[k].ratio, expected[k], 0.01);
    EXPECT_EQ(e.gears[k].samples, 300u);
  }
  EXPECT_NEAR(e.gears[5].rel_to_first, 48.0 / 110.0, 5e-4);
  // 6 ratios of 300 rows each; none is dropped and each finds a gear.
  EXPECT_EQ(e.usable_rows, 1800u);
  EXPECT_EQ(e.assigned_rows, 1800u);
  EXPECT_EQ(e.assignment.front(), 6u);  // the first rows run at 48
  EXPECT_EQ(e.source, "clusters of RPM \u00f7 speed (estimated)");
  EXPECT_TRUE(e.notes.empty());
}

TEST(GearEstimate, ClustersCloserThanTwiceTheToleranceMergeIntoTheHeavier) {
  const Result<GearEstimate> estimate =
      estimate_gear_ratios(ratio_log({60, 60, 63}, 300), GearConfig{});
  ASSERT_TRUE(estimate.ok());
  ASSERT_EQ(estimate.value().gears.size(), 1u);
  // 63 lies 5% from 60 and has 300 rows against 600. The heavier cluster keeps its own ratio: a
  // weighted mean would give 61 and fail here.
  EXPECT_NEAR(estimate.value().gears[0].ratio, 60, 0.01);
}

TEST(GearEstimate, NineClustersGetTheNoteEightDoNot) {
  const std::string note =
      "9 ratio clusters found; more than a gearbox has, so treat them with care";
  std::vector<double> ratios;
  // Steps of 15% keep the nine clusters, from 30 to about 91.8, too far apart to merge.
  for (int k = 0; k < 9; ++k) ratios.push_back(30.0 * std::pow(1.15, k));
  const Result<GearEstimate> nine = estimate_gear_ratios(ratio_log(ratios, 250), {});
  ASSERT_TRUE(nine.ok());
  EXPECT_EQ(nine.value().gears.size(), 9u);
  EXPECT_EQ(nine.value().notes, std::vector<std::string>{note});
  // Drops the largest ratio, leaving eight clusters with the same number of rows each.
  ratios.pop_back();
  const Result<GearEstimate> eight = estimate_gear_ratios(ratio_log(ratios, 250), {});
  ASSERT_TRUE(eight.ok());
  EXPECT_TRUE(eight.value().notes.empty());
}

TEST(GearEstimate, RefusalsAndTheRidersRatios) {
  // 199 rows are too few to look for clusters, yet the same log is accepted below once the rider
  // supplies the ratio, as no clusters have to be found.
  const LogData few = ratio_log({60}, 199);
  const Result<GearEstimate> refused = estimate_gear_ratios(few, {});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Only 199 usable rows with speed \u2265 15 and rpm \u2265 2500");
  GearConfig rider;
  rider.known_ratios = std::vector<double>{60};
  EXPECT_TRUE(estimate_gear_ratios(few, rider).ok());

  EXPECT_EQ(estimate_gear_ratios(make_log({"Speed"}), {}).error(), "No RPM channel");
  // Lower-case "rpm" is taken as the engine speed channel, but "Speed (raw)" is not taken as the
  // vehicle speed.
  EXPECT_EQ(estimate_gear_ratios(make_log({"rpm", "Speed (raw)"}), {}).error(),
            "No vehicle speed channel, so gears can't be estimated");
}

TEST(GearEstimate, RiderRatiosKeepTheirOrderAndCatchLowRatios) {
  LogData log = make_log({"RPM", "Speed"});
  add_row(log, 0.0, {1000, 200});  // ratio 5
  add_row(log, 0.1, {1500, 200});  // ratio 7.5
  add_row(log, 0.2, {3000, 255});  // no data
  const Result<GearEstimate> estimate = estimate_gear_ratios(log, known({5.0, 7.5}));
  ASSERT_TRUE(estimate.ok());
  const GearEstimate& e = estimate.value();
  ASSERT_EQ(e.gears.size(), 2u);
  // The rider's list is not sorted: 5.0 stays first gear though 7.5 is larger, which makes the
  // second gear's rel_to_first 7.5 / 5 = 1.5, above 1.
  EXPECT_EQ(e.gears[0].ratio, 5.0);
  EXPECT_EQ(e.gears[1].rel_to_first, 1.5);
  EXPECT_EQ(e.assignment, (std::vector<std::uint32_t>{1, 2, 0}));
  EXPECT_EQ(e.source, "known ratios (rider supplied)");
  EXPECT_EQ(e.notes, std::vector<std::string>{
                         "speed reads 255 on some rows (no data); those rows are skipped"});
  EXPECT_EQ(e.usable_rows, 2u);  // 255 is above max_speed

  // A first ratio of 0 matches nothing and leaves rel_to_first not finite.
  const Result<GearEstimate> zero = estimate_gear_ratios(log, known({0.0, 5.0}));
  ASSERT_TRUE(zero.ok());
  EXPECT_FALSE(std::isfinite(zero.value().gears[1].rel_to_first));
  // JSON cannot hold an infinity, so the writer puts null there.
  EXPECT_EQ(write_gear_estimate(zero.value())["gears"][1]["rel_to_first"], nullptr);
}

TEST(GearEstimate, TiesGoToTheLowerGearAndTheToleranceIsInclusive) {
  LogData log = make_log({"RPM", "Speed"});
  add_row(log, 0, {1500, 100});  // ratio 15: half way (relatively) between 10 and 30
  add_row(log, 1, {0, 0});       // ratio not a number: never assigned
  // Both gears are 0.5 away: 15/10 - 1 = 0.5 and 15/30 - 1 = -0.5. The lower gear is the one
  // earlier in the list, so swapping the two ratios still gives gear 1.
  EXPECT_EQ(estimate_gear_ratios(log, known({30, 10}, 0.5)).value().assignment,
            (std::vector<std::uint32_t>{1, 0}));
  EXPECT_EQ(estimate_gear_ratios(log, known({10, 30}, 0.5)).value().assignment,
            (std::vector<std::uint32_t>{1, 0}));
  // Just under the distance of 0.5, so neither gear is near enough and the row stays at 0.
  EXPECT_EQ(estimate_gear_ratios(log, known({10, 30}, 0.49)).value().assignment,
            (std::vector<std::uint32_t>{0, 0}));
  // The same with a tolerance of 1 and more.
  EXPECT_EQ(estimate_gear_ratios(log, known({30, 10}, 1.0)).value().assignment,
            (std::vector<std::uint32_t>{1, 0}));
}

// Row assignment against a plain scan over every gear, for a long rider
// list with repeats, zero, negatives and an infinity, 20,000 rider ratios and
// a gearbox; with rows at speed 0 and rpm 0 (no floors), and tolerances below,
// at and above 1.
TEST(GearEstimate, AssignmentMatchesThePlainScan) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  std::vector<double> long_list = {0, -40, kInf};
  // 37 shares no factor with 200, so the first 200 entries are all different, from 10 to 149.3,
  // and the last 100 repeat earlier ones.
  for (int k = 0; k < 300; ++k) long_list.push_back(10 + (k * 37) % 200 * 0.7);
  std::vector<double> many;
  // 7919 shares no factor with 20,000, so each step of 0.01 from 5 to 204.99 comes up once, in
  // scrambled order.
  for (int k = 0; k < 20'000; ++k) many.push_back(5 + (k * 7919) % 20'000 * 0.01);
  // 85 is both gear 2 and gear 7; the scan gives its rows to gear 2.
  const std::vector<double> gearbox = {110, 85, 70, 60, 53, 48, 85};
  LogData log = make_log({"RPM", "Speed"});
  for (int i = 0; i < 3000; ++i) {
    // Rows with only the speed at 0 have an infinite ratio, and rows with both at 0, such as 0 and
    // 350, have none at all.
    const double rpm = i % 50 == 0 ? 0.0 : 3000.0 + i * 3.1;
    const double speed = i % 7 == 0 ? 0.0 : 40.0 + (i * 13) % 97;
    add_row(log, i, {rpm, speed});
  }
  for (const std::vector<double>& ratios : {long_list, many, gearbox}) {
    // 0 means no gear yet, which is why gears are stored as k + 1.
    std::vector<std::uint32_t> best(log.time.size(), 0);
    std::vector<double> best_d(log.time.size(), 0);
    for (std::size_t i = 0; i < log.time.size(); ++i) {
      const double r = log.columns[0][i] / log.columns[1][i];
      for (std::uint32_t k = 0; k < ratios.size(); ++k) {
        const double d = std::abs(r / ratios[k] - 1.0);
        // Not-a-number must be skipped explicitly: taken as the first best distance, it would
        // never be beaten, since comparisons with it are false. The strict < leaves a tie with the
        // lower gear.
        if (!std::isnan(d) && (best[i] == 0 || d < best_d[i])) {
          best[i] = k + 1;
          best_d[i] = d;
        }
      }
    }
    // The scan runs once per list because the tolerance only filters its result. At 1.0 the
    // infinite gear comes into reach, as a finite ratio divided by it is 0 and so exactly 1 away.
    for (double tolerance : {0.001, 0.03, 0.2, 0.9, 1.0, 2.0, kInf}) {
      const GearEstimate e = estimate_gear_ratios(log, known(ratios, tolerance)).value();
      std::uint64_t assigned = 0;
      for (std::size_t i = 0; i < log.time.size(); ++i) {
        // A row that matched nothing still has distance 0 and passes the tolerance, but its best
        // is 0, so it counts as unassigned.
        const std::uint32_t want = best_d[i] <= tolerance ? best[i] : 0u;
        ASSERT_EQ(e.assignment[i], want) << i << " " << tolerance << " of " << ratios.size();
        assigned += want > 0 ? 1 : 0;
      }
      EXPECT_EQ(e.assigned_rows, assigned);
    }
  }
}

TEST(GearConfigReader, AllOrNothing) {
  // One member is not enough: the reader gives no settings at all and does not fill the rest with
  // defaults.
  const Json partial = {{"min_speed", 10}};
  EXPECT_FALSE(read_gear_config(&partial));
  EXPECT_FALSE(read_gear_config(nullptr));
  // The array form goes by position, in the order min_speed, max_speed, min_rpm, tolerance,
  // min_share, known_ratios. The closing null means no rider ratios.
  const Json array = Json::parse("[10, 240, 2000, 0.04, 0.02, null]");
  const std::optional<GearConfig> from_array = read_gear_config(&array);
  ASSERT_TRUE(from_array);
  EXPECT_EQ(from_array->max_speed, 240);
  EXPECT_FALSE(from_array->known_ratios);
  const Json object = Json::parse(
      R"({"min_speed": 1, "max_speed": 2, "min_rpm": 3, "tolerance": 0.1, "min_share": 0.2,
          "known_ratios": [5, 7.5], "other": true})");
  const std::optional<GearConfig> from_object = read_gear_config(&object);
  ASSERT_TRUE(from_object);
  EXPECT_EQ(from_object->known_ratios, (std::vector<double>{5, 7.5}));
  // The first case is the good array without its closing null: the array form needs all six
  // places, even when there are no ratios.
  for (const char* bad : {"[10, 240, 2000, 0.04, 0.02]", "[10, 240, 2000, 0.04, 0.02, [\"a\"]]",
                          R"({"min_speed": 1, "max_speed": 2, "min_rpm": 3, "tolerance": "x",
                              "min_share": 0.2})",
                          "5"}) {
    const Json value = Json::parse(bad);
    EXPECT_FALSE(read_gear_config(&value)) << bad;
  }
}

}  // namespace
}  // namespace gearloom
