// Tests of catalogue matching and the cam/head option lists.
#include "engine/models/camhead_options.h"

#include <string>

#include <gtest/gtest.h>

namespace gearloom {
namespace {

std::string matched_id(std::string_view make, std::string_view model,
                       std::optional<std::int64_t> year) {
  const CatBike* bike = find_catalog_bike(make, model, year);
  return bike == nullptr ? "<none>" : bike->id;
}

TEST(CamheadOptions, CompactKeyKeepsAsciiLettersAndDigits) {
  EXPECT_EQ(compact_key("Hayabusa GSX1300R "), "hayabusagsx1300r");
  EXPECT_EQ(compact_key("ZX-10R"), "zx10r");
  // Lowercasing covers Unicode and comes before the filter. The dotted capital I (U+0130) and the
  // Kelvin sign (U+212A) become a plain i and k and stay, while é and É have no ASCII form and are
  // dropped.
  EXPECT_EQ(compact_key("\u0130\u212A\u00e9-\u00c9x"), "ikx");
  EXPECT_EQ(compact_key("..."), "");
}

// The make may be empty or in another case, but "Suzuki Motor" is not accepted for "Suzuki". A
// missing year is fine when one bike fits, as for the KTM, and gives no match when several do. A
// year between generations, such as 2021, matches neither, and a year written inside the model
// text does not replace the bike's own.
TEST(CamheadOptions, FindCatalogBikeByMakeKeysAndYear) {
  const struct {
    const char* make;
    const char* model;
    std::optional<std::int64_t> year;
    const char* id;
  } cases[] = {
      {"Suzuki", "Hayabusa GSX1300R (Gen 1)", 2005, "hayabusa-gen1"},
      {"Suzuki", "Hayabusa GSX1300R (Gen 1)", std::nullopt, "<none>"},  // three generations
      {"Suzuki", "Hayabusa", 2010, "hayabusa-gen2"},
      {"Suzuki", "Hayabusa", 2021, "<none>"},
      {"Suzuki", "Hayabusa", 2025, "hayabusa-gen3"},
      {"", "Hayabusa", 2025, "hayabusa-gen3"},
      {"SUZUKI", "Hayabusa", 2025, "hayabusa-gen3"},
      {"Suzuki Motor", "Hayabusa", 2025, "<none>"},
      {"Kawasaki", "ZX-10R (2011 (EU))", 2006, "<none>"},
      {"Kawasaki", "ZX-10R (2011 (EU))", 2012, "zx10r-11-15"},
      {"Suzuki", "GSX-R1000", 2004, "<none>"},
      {"Suzuki", "GSX-R1000/R", 2018, "gsxr1000-17"},
      {"KTM", "690 SMC R", std::nullopt, "ktm-690-smcr"},
      {"Honda", "CBR1000RR-R SP", 2022, "cbr1000rrr-20"},
      {"Honda", "(--)", 2022, "<none>"},
      {"Honda", "", std::nullopt, "<none>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matched_id(c.make, c.model, c.year), c.id) << c.make << " " << c.model;
  }
}

TEST(CamheadOptions, YearSplitsGrindsIntoListedAndHidden) {
  // This bike holds six grind records, three for 2022-2024 and three for 2025, so a 2025 bike sees
  // half of them and the rest are hidden with a reason.
  const CatBike& gen3 = *find_catalog_bike_by_id("hayabusa-gen3");
  const Json options = list_camhead_options(gen3, 2025);
  EXPECT_EQ(options["bike"], "hayabusa-gen3");
  EXPECT_EQ(options["name"], "Suzuki Hayabusa 2022+");
  ASSERT_EQ(options["grinds"].size(), 3u);
  ASSERT_EQ(options["hidden"].size(), 3u);
  EXPECT_EQ(
      options["hidden"][0],
      (Json{{"id", "webcam:72-281"}, {"why", "vendor lists 2022\u20132024, your bike is 2025"}}));
  EXPECT_EQ(options["grinds"][0]["id"], "webcam:72-281~2");  // catalogue order, fitting ones
  EXPECT_EQ(options["grinds"][1]["id"], "webcam:72-191~2");
  // The label leaves out the "~2" of the id, which serves only to tell the records apart.
  EXPECT_EQ(options["grinds"][0]["label"],
            "Web Cam 72-281 grind 1213/1033 \u00b7 lift 9.14/9.14 mm \u00b7 238\u00b0 "
            "@0.050in/226\u00b0 @0.050in");
  EXPECT_EQ(options["grinds"][0]["fit"], "partial");
  EXPECT_TRUE(options["stock_cr"].is_null());
  EXPECT_EQ(options["cuts"], Json::array());
  // Without a year nothing can be ruled out, so all six are listed.
  EXPECT_EQ(list_camhead_options(gen3, std::nullopt)["grinds"].size(), 6u);
}

TEST(CamheadOptions, CutsPortingAndLabels) {
  const Json options = list_camhead_options(*find_catalog_bike_by_id("hayabusa-gen2"), 2010);
  EXPECT_EQ(options["stock_cr"], 12.5);
  EXPECT_EQ(options["cuts"][1], (Json{{"id", "cut0_010in"},
                                      {"label",
                                       "remove 0.010 in (0.254 mm) (thinner gasket / head or deck "
                                       "skim) \u2192 CR 13.04 (derived)"}}));
  EXPECT_EQ(options["porting"],
            Json::array(
                {{{"id", "port:ppr-motorsport-suzuki-hayabusa-gen2-cnc-race-head"},
                  {"label", "PPR Motorsport Suzuki Hayabusa Gen2 CNC race head (vendor claim)"}}}));
  const Json& skeleton = options["grinds"][0];
  // Missing figures leave their mark in the label: an empty name gives two spaces in a row, and
  // each unknown lift becomes a dash.
  EXPECT_EQ(skeleton["label"], "Web Cam  \u00b7 lift \u2013/\u2013 mm");
  EXPECT_TRUE(skeleton["fit"].is_null());

  // A hand-built bike with lifts but no durations: the label must end after the lifts, with no
  // empty duration part. The grind has no year limit, so any year lists it.
  CatBike bike;
  bike.id = "t";
  Grind grind;
  grind.id = "g";
  grind.vendor = "V";
  grind.inn = CamSide{std::nullopt, Fig{9.14, std::nullopt, std::nullopt}};
  grind.ex = CamSide{std::nullopt, Fig{7.92, std::nullopt, std::nullopt}};
  bike.grinds.push_back(grind);
  EXPECT_EQ(list_camhead_options(bike, 2000)["grinds"][0]["label"], "V  \u00b7 lift 9.14/7.92 mm");

  const Json apes = list_camhead_options(*find_catalog_bike_by_id("cbr1000rr-04-07"), 2005);
  // The bike covers 2004-2007 but this grind only 2006-2007, so matching the bike does not mean
  // that each of its grinds fits.
  EXPECT_EQ(apes["hidden"][0]["why"], "vendor lists 2006\u20132007, your bike is 2005");
}

TEST(CamheadOptions, BikeYearIsAWholeNumber) {
  EXPECT_EQ(read_bike_year(Json{{"year", 2022}}), 2022);
  EXPECT_EQ(read_bike_year(Json{{"year", -5}}), -5);
  EXPECT_FALSE(read_bike_year(Json{{"year", 2022.0}}));
  // 18446744073709551615 is 2^64 - 1, too large for a signed 64-bit year. It must be refused, as a
  // plain conversion would turn it into -1, and negative years are accepted.
  EXPECT_FALSE(read_bike_year(Json::parse(R"({"year": 18446744073709551615})")));
  EXPECT_FALSE(read_bike_year(Json{{"year", "2022"}}));
  EXPECT_EQ(camhead_no_match()["bike"], nullptr);
}

}  // namespace
}  // namespace gearloom
