// The gearing check of a log's clusters against a Garage bike's gearing.
#include "engine/garage/gear_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/garage/bike_read.h"

namespace gearloom {
namespace {

using Notes = std::vector<std::string>;

// A 6-speed bike: primary 1.6, sprockets 16/44, a measured 1960 mm tire.
GarageBike six_speed() {
  // First gear works out at about 97.3 rpm per km/h: the wheel turns 1e6 / 60 / 1960 = 8.503 times
  // a minute at 1 km/h, times 1.6 x 2.6 x 44/16 = 11.44.
  return read_garage_bike(Json::parse(R"({"primary": 1.6, "front": 16, "rear": 44,
      "gears": [2.6, 2.0, 1.7, 1.45, 1.3, 1.2],
      "ext": {"loom": {"tireCircMm": 1960, "octane": 95}}})"));
}

// The result is dereferenced unchecked, so pass only a bike complete enough to have a model.
std::vector<double> model_of(const GarageBike& bike) { return *rpm_per_kmh_by_gear(bike); }

// The model values of the chosen gears (0-based), each times its factor.
std::vector<double> clusters(const std::vector<std::size_t>& gears,
                             const std::vector<double>& factors) {
  // Measured values are derived from the model itself, so a case fixes only their ratio to it and
  // its expectations follow from the factors alone.
  const std::vector<double> model = model_of(six_speed());
  std::vector<double> out;
  // The factors are read by position, so there must be at least as many as gears.
  for (std::size_t i = 0; i < gears.size(); ++i) out.push_back(model[gears[i]] * factors[i]);
  return out;
}

std::vector<double> all_gears_times(double factor) {
  return clusters({0, 1, 2, 3, 4, 5}, std::vector<double>(6, factor));
}

bool ends_with(const std::string& text, const std::string& end) { return text.ends_with(end); }

TEST(CheckLogGearing, ScaleAttributionAndNotes) {
  // The cases lie well inside each verdict: 2 % off agrees, 3.5 % points to the tire, 10 % to the
  // speed signal. The exact bounds between them are not pinned here.
  struct Case {
    const char* what;
    std::vector<double> measured;
    std::function<void(const GearCheck&)> expect;
  };
  const Case cases[] = {
      {"exact", all_gears_times(1.0),
       [](const GearCheck& c) {
         // Exact comparison works here because a factor of 1.0 leaves the doubles unchanged, and a
         // value divided by itself is exactly 1.
         EXPECT_EQ(c.scale, 1.0);
         for (const GearCheckRow& row : c.rows) EXPECT_EQ(row.residual_pct, 0.0);
         EXPECT_EQ(c.attribution, "agree");
         EXPECT_EQ(c.notes, Notes{"Log and garage gearing agree within 0.0 %."});
         EXPECT_EQ(c.implied_rear, 44.0);
         EXPECT_EQ(c.needed_circ_mm, 1960.0);
       }},
      {"2 % high", all_gears_times(1.02),
       [](const GearCheck& c) {
         // Multiplying by 1.02 and dividing again may round, hence the tolerance.
         EXPECT_NEAR(*c.scale, 1.02, 1e-12);
         EXPECT_EQ(c.attribution, "agree");
         EXPECT_EQ(c.notes, Notes{"Log and garage gearing agree within 2.0 %."});
       }},
      {"3.5 % high", all_gears_times(1.035),
       [](const GearCheck& c) {
         EXPECT_EQ(c.attribution, "tire");
         ASSERT_EQ(c.notes.size(), 2u);
         // Higher rpm at the same speed means a smaller tire: 1960 / 1.035 = 1894 mm, which is 3.4
         // % less, not 3.5 %.
         EXPECT_EQ(c.notes[0],
                   "With 16/44 sprockets the tire would have to be 1894 mm around instead of "
                   "1960 mm (-3.4 %). That is within normal tire load/wear shrink: likely the "
                   "tire circumference.");
         // The rear sprocket has to be a whole number: 44 x 1.035 = 45.5 becomes 46. That alone
         // would give 46/44 = 1.045, and 1.035 / 1.045 leaves -1.0 %.
         EXPECT_EQ(c.notes[1],
                   "The log's rpm \u00f7 speed runs +3.5 % against the garage gearing. Only if "
                   "the bike was NOT on the garage sprockets: 16/46 instead of 16/44 would "
                   "explain it (-1.0 % left).");
       }},
      {"10 % high", all_gears_times(1.1),
       [](const GearCheck& c) {
         EXPECT_EQ(c.attribution, "speed_signal");
         // The percentage is that of the speed, the inverse of the scale: 1 / 1.1 = 0.91, so 9 %
         // low and not 10 %.
         EXPECT_TRUE(ends_with(c.notes[0],
                               "so the logged speed most likely reads about 9 % low (speed "
                               "sensor/channel calibration), not the tire."))
             << c.notes[0];
       }},
      {"10 % low", all_gears_times(0.9),
       [](const GearCheck& c) {
         // The inverse again: 1 / 0.9 = 1.11, so the speed reads 11 % high.
         EXPECT_TRUE(ends_with(c.notes[0],
                               "reads about 11 % high (speed sensor/channel "
                               "calibration), not the tire."))
             << c.notes[0];
       }},
      {"5 of 6 gears", clusters({1, 2, 3, 4, 5}, std::vector<double>(5, 1.0)),
       [](const GearCheck& c) {
         EXPECT_EQ(c.notes[0],
                   "5 clusters in the log vs 6 gears in the garage; matched by the most "
                   "consistent gear set");
         // The clusters belong to gears 2 to 6. Matched to gears 1 to 5 instead, their ratios
         // would run from 2.0/2.6 = 0.77 up to 1.2/1.3 = 0.92, so the set with one common ratio
         // wins and first gear stays unmeasured.
         EXPECT_FALSE(c.rows[0].measured);
         for (std::size_t g = 1; g < 6; ++g) EXPECT_TRUE(c.rows[g].measured) << g;
       }},
      {"even count: the upper middle ratio", clusters({0, 1, 2, 3}, {1.0, 1.01, 1.03, 1.02}),
       [](const GearCheck& c) { EXPECT_NEAR(*c.scale, 1.02, 1e-12); }},
      {"one gear 3 % off", clusters({0, 1, 2, 3, 4, 5}, {1, 1, 1.03, 1, 1, 1}),
       [](const GearCheck& c) {
         // The scale is a middle ratio, not a mean. Sorted, the ratios are five times 1 and then
         // 1.03, so the odd gear leaves the scale at 1 and keeps its full 3 % as residual; a mean
         // of 1.005 would spread the error over all gears.
         EXPECT_NEAR(*c.scale, 1.0, 1e-12);
         EXPECT_EQ(c.notes.back(),
                   "After the common scale one gear is still 3.0 % off: check the gearbox "
                   "ratios in the garage.");
       }},
      {"no clusters",
       {},
       [](const GearCheck& c) {
         // A log without clusters is an answer, not a refusal: the garage's gears are still
         // listed, and everything derived from measurements stays unset.
         EXPECT_EQ(c.rows.size(), 6u);
         EXPECT_FALSE(c.scale || c.implied_rear || c.needed_circ_mm || c.attribution);
         EXPECT_EQ(c.notes, Notes{"No gear clusters in the log"});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result<GearCheck> check = check_log_gearing(six_speed(), c.measured);
    // A refusal ends the whole test here, since the checks below need a value.
    ASSERT_TRUE(check) << check.error();
    c.expect(check.value());
  }
}

TEST(CheckLogGearing, Refusals) {
  GarageBike no_tire = six_speed();
  // Clearing the tire does not touch the list of missing parts made when the bike was read, so
  // both are set by hand; the error text names the part.
  no_tire.tire_circ_mm.reset();
  no_tire.missing = {"tire"};
  GarageBike huge_gears = six_speed();
  huge_gears.gears = {1e306, 1e306};  // x 1e6 overflows
  GarageBike thirteen = six_speed();
  thirteen.gears.assign(13, 1.5);
  // The circumference computed from this size overflows. The expected error is the one about
  // ratios, so a tire that is given but unusable is told apart from a missing one.
  const GarageBike huge_tire = read_garage_bike(Json::parse(
      R"({"primary": 1.6, "front": 16, "rear": 44, "gears": [2.6], "tire": [1e308, 55, 17]})"));
  struct Case {
    GarageBike bike;
    std::vector<double> measured;
    const char* error;
  };
  const Case cases[] = {
      {no_tire, all_gears_times(1.0), "Garage bike is missing tire for the gear model"},
      {six_speed(), std::vector<double>(7, 50.0),
       "7 clusters in the log but only 6 gears in the garage"},
      {six_speed(), {0, 5}, "Gear ratios must be positive finite numbers for the gear check"},
      {six_speed(), {-1}, "Gear ratios must be positive finite numbers for the gear check"},
      {huge_gears, {50}, "Gear ratios must be positive finite numbers for the gear check"},
      {huge_tire, {50}, "Gear ratios must be positive finite numbers for the gear check"},
      {thirteen, {50, 40}, "Garage bike lists 13 gear ratios; the gear check takes at most 12"},
  };
  for (const Case& c : cases) {
    const Result<GearCheck> check = check_log_gearing(c.bike, c.measured);
    ASSERT_FALSE(check) << c.error;
    EXPECT_EQ(check.error(), c.error);
  }
  // With as many clusters as gears no search is needed, so 13 gears pass.
  EXPECT_TRUE(check_log_gearing(thirteen, std::vector<double>(13, 50.0)));
}

TEST(CheckLogGearing, WrittenWithEveryKeyAndNulls) {
  GarageBike bike = six_speed();
  // A single gear keeps the expected document down to one row.
  bike.gears = {2.6};
  const Result<GearCheck> empty = check_log_gearing(bike, {});
  ASSERT_TRUE(empty);
  const double expected = model_of(bike)[0];
  Json row = {
      {"expected", expected}, {"gear", 1}, {"measured", nullptr}, {"residual_pct", nullptr}};
  // Absent values are written as null rather than left out, so a reader finds the same keys with
  // and without clusters.
  EXPECT_EQ(write_gear_check(empty.value()), Json({{"attribution", nullptr},
                                                   {"implied_rear", nullptr},
                                                   {"needed_circ_mm", nullptr},
                                                   {"notes", {"No gear clusters in the log"}},
                                                   {"rows", Json::array({row})},
                                                   {"scale", nullptr}}));
  const Json full =
      write_gear_check(check_log_gearing(bike, std::vector<double>{expected}).value());
  // Compared as text, because as Json numbers 0 and 0.0 are equal; the text shows that whole
  // values are still written with a decimal.
  EXPECT_EQ(write_json(full["rows"][0]["residual_pct"]), "0.0");
  EXPECT_EQ(write_json(full["implied_rear"]), "44.0");
}

TEST(EachCombination, IncreasingSetsInLexicographicOrder) {
  std::vector<std::vector<std::size_t>> sets;
  std::vector<std::size_t> current;
  // The largest search the check allows: at most 12 gears, and choosing 6 of them gives the most
  // sets, 12! / (6! x 6!) = 924.
  each_combination(12, 6, 0, current, sets);
  ASSERT_EQ(sets.size(), 924u);
  EXPECT_EQ(sets.front(), (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(sets[1], (std::vector<std::size_t>{0, 1, 2, 3, 4, 6}));
  EXPECT_EQ(sets.back(), (std::vector<std::size_t>{6, 7, 8, 9, 10, 11}));
  EXPECT_TRUE(std::is_sorted(sets.begin(), sets.end()));
}

// Spread between the ratios is the main cost, and the weak pull towards 1 breaks ties. With evenly
// stepped gears of 100, 80 and 64, measured values of 80 and 64 fit the last two at a scale of 1
// and the first two at 0.8, both without spread; only the pull prefers the former.
TEST(GearSetCost, FavoursACommonScaleNearOne) {
  const std::vector<double> model = {100, 80, 60};
  const std::vector<std::size_t> all = {0, 1, 2};
  // One common scale of 1.1: no spread, only the weak pull towards 1.
  EXPECT_NEAR(gear_set_cost(std::vector<double>{110, 88, 66}, model, all),
              0.05 * std::log(1.1) * std::log(1.1), 1e-15);
  // Two measured values: only the first two indices count.
  EXPECT_NEAR(gear_set_cost(std::vector<double>{80, 60}, model, std::vector<std::size_t>{1, 2}),
              0.0, 1e-15);
  // The wrong pair gives ratios of 80/100 = 0.8 and 60/80 = 0.75, which differ from each other and
  // lie away from 1, so it costs more than the matching pair above.
  EXPECT_GT(gear_set_cost(std::vector<double>{80, 60}, model, std::vector<std::size_t>{0, 1}), 0.0);
}

}  // namespace
}  // namespace gearloom
