// Tests of whether the built-in ECU profile fits a bike, with its notes.
#include "engine/models/profile_fit.h"

#include <string>

#include <gtest/gtest.h>

namespace gearloom {
namespace {

// Checks whether a bike is covered by the built-in profile and what the user is told about it.
// profile_fits_bike decides from make, model and year; profile_fit takes those from the bike's
// JSON, adds the notes and warnings that come from BikeMods, and returns one JSON object.
TEST(ProfileFit, MakeModelAndYear) {
  // The make must match as a whole apart from case, so "Honda Motor" fails. The model may lack its
  // hyphens or carry extra words after RR-R, but a plain CBR1000RR is another bike. A year must be
  // 2020 or later, and no year at all passes.
  const struct {
    const char* make;
    const char* model;
    std::optional<std::int64_t> year;
    bool fits;
  } cases[] = {
      {"Honda", "CBR1000RR-R SP", 2022, true},        {"Honda", "CBR1000RR-R", 2020, true},
      {"HONDA", "cbr1000rr-r fireblade", 2024, true}, {"Honda", "CBR1000RRR", std::nullopt, true},
      {"Honda", "CBR1000RR-R SP", 2019, false},       {"Honda", "CBR1000RR", 2022, false},
      {"Honda Motor", "CBR1000RR-R", 2022, false},    {"", "CBR1000RR-R", 2022, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(profile_fits_bike(c.make, c.model, c.year), c.fits) << c.make << " " << c.model;
  }
}

TEST(ProfileFit, NotesAndWarnings) {
  const auto bike = [](Json year, double cc) {
    Json b = {{"make", "Honda"}, {"model", "CBR1000RR-R SP"}, {"year", std::move(year)}};
    // Indexing creates the nested objects on the way, so a cc of 0 or less must skip this line to
    // leave the bike without any ext member.
    if (cc > 0) b["ext"]["ravolt"]["engine"]["displacementCc"] = cc;
    return b;
  };
  const std::string big_bore =
      "1100 cc (stock 1000): the profile's axes still apply; expect larger fuel corrections in "
      "the first logs.";
  BikeMods mods;
  // 998 cc counts as stock and gives no note. The whole object is compared, so an added member
  // fails the test as well.
  EXPECT_EQ(profile_fit(bike(2022, 998), mods, "0.2.2"), (Json{{"matched", true},
                                                               {"notes", Json::array()},
                                                               {"profile", "0.2.2"},
                                                               {"warnings", Json::array()}}));
  EXPECT_EQ(profile_fit(bike(2022, 1100), mods, "v")["notes"], Json::array({big_bore}));
  // A float year is no year: the year test passes.
  EXPECT_EQ(profile_fit(bike(2022.0, 1100), mods, "v")["matched"], true);

  // Not matched: no displacement note, the bike's own warnings first.
  mods.warnings = {"Boost: first."};
  mods.fuel_trim_pct = 6.1;
  mods.cam_retard = 1;
  // 2019 is one year too early, so the displacement of 1100 cc, which gave a note above, must
  // leave none here.
  const Json old = profile_fit(bike(2019, 1100), mods, "v");
  EXPECT_EQ(old["matched"], false);
  // The order is part of the check: fuel trim first, with its sign written out, then the cam
  // margin.
  EXPECT_EQ(old["notes"], Json::array({"Fuel suggestions start from a +6.1% airflow trim.",
                                       "Ignition: 1\u00b0 cam margin is held in every loaded "
                                       "cell."}));
  EXPECT_EQ(old["warnings"],
            Json::array({"Boost: first.",
                         "No table profile for 2019 Honda CBR1000RR-R SP yet: only the SC82 "
                         "(2020+ CBR1000RR-R) profile ships. Tables still paste, and shapes are "
                         "learned from your first paste."}));
  // Members of other kinds count as absent.
  EXPECT_EQ(
      profile_fit({{"make", 7}, {"model", "X"}, {"year", "2019"}}, BikeMods{}, "v")["warnings"][0],
      "No table profile for   X yet: only the SC82 (2020+ CBR1000RR-R) profile ships. Tables "
      "still paste, and shapes are learned from your first paste.");
}

}  // namespace
}  // namespace gearloom
