// Tests of the cam/head catalogue: the loader's rules on small documents and
// the content of the built-in document.
#include "engine/models/camhead_catalog.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace gearloom {
namespace {

// One bike with the required members; `extra` adds members to it.
std::string one_bike(const std::string& extra = "") {
  return R"({"id": "b", "make": "M", "model": "X", "years": "2008", "y": [2008, 2008],
             "keys": ["x"])" +
         (extra.empty() ? std::string() : ", " + extra) + "}";
}

// `top` is pasted in front of "bikes" with nothing added, so a caller must end it with its own
// comma.
std::string document(const std::string& bike, const std::string& top = "") {
  return "{" + top + R"("bikes": [)" + bike + "]}";
}

// Each document breaks one rule. Listed members may not repeat, a year range needs exactly two
// entries, and whole-number members refuse even 2008.0. A member that may be left out, such as
// grinds, stock or head, still may not be null.
TEST(CamheadCatalog, LoaderRefusesWhatTheFormatForbids) {
  const struct {
    std::string text;
    std::string error;  // the start of the error sentence
  } cases[] = {
      {R"({"v": "1"})", "missing field `bikes`"},
      {R"({"bikes": [], "bikes": []})", "duplicate field `bikes`"},
      {document(one_bike(R"("id": "c")")), "duplicate field `id`"},
      {document(one_bike(
           R"("grinds": [{"id": "g", "vendor": "V", "inn": {"lift": {"valueIn": 0.36}}}])")),
       "missing field `v`"},
      {document(
           R"({"id": "b", "make": "M", "model": "X", "years": "2008", "y": [2008], "keys": []})"),
       "invalid length 1"},
      {document(
           R"({"id": "b", "make": "M", "model": "X", "years": "2008", "y": [2008, 2010, 2012], "keys": []})"),
       "invalid length 3"},
      {document(
           R"({"id": "b", "make": "M", "model": "X", "years": "2008", "y": [2008.0, 2010], "keys": []})"),
       "invalid type: floating point `2008.0`"},
      {document(
           one_bike(R"("head": {"cr": {"rows": [{"k": "c", "label": "l", "cr": 12, "d": 1.5}]}})")),
       "invalid type: floating point `1.5`"},
      {document(one_bike(R"("grinds": null)")), "invalid type: null"},
      {document(one_bike(R"("stock": null)")), "invalid type: null"},
      {document(one_bike(R"("head": null)")), "invalid type: null"},
      {document(one_bike()) + " x", "trailing characters at line 2 column 31"},
  };
  for (const auto& c : cases) {
    const auto bikes = parse_camhead_catalog_text(c.text);
    ASSERT_FALSE(bikes) << c.text;
    // Only the start of the sentence is compared, so a case need not repeat any detail that the
    // loader adds after it, such as a position.
    EXPECT_EQ(bikes.error().rfind(c.error, 0), 0u) << bikes.error();
  }
}

TEST(CamheadCatalog, LoaderSkipsNotesAndUnlistedMembers) {
  // The counterpart of the refusals above. Repeats are harmless for members the format does not
  // list, here "note" and the top-level "v", whatever their types. Null is accepted one level
  // down, for a cam side within stock or a grind, although stock itself may not be null.
  const auto bikes = parse_camhead_catalog_text(
      document(one_bike(R"("stock": {"in": null, "ex": null}, "head": {}, "note": 1, "note": 2,
                 "grinds": [{"id": "g", "vendor": "V", "ex": null,
                             "inn": {"lift": {"v": 9.14, "valueIn": 0.36}}},
                            {"id": "h", "vendor": "V", "in": {"lift": {"v": 9}}}])"),
               R"("v": [1, 2], "built": null, "from": {"a": 1}, "v": 3, )"));
  ASSERT_TRUE(bikes) << bikes.error();
  const CatBike& bike = bikes.value().at(0);
  EXPECT_FALSE(bike.stock.in || bike.stock.ex);
  EXPECT_FALSE(bike.head.cr);
  EXPECT_TRUE(bike.head.porting.empty());
  ASSERT_EQ(bike.grinds.size(), 2u);
  EXPECT_FALSE(bike.grinds[0].ex);
  // The lift is taken from "v". The "valueIn" beside it is skipped, and in the refusal test it
  // could not stand in for a missing "v".
  EXPECT_EQ(bike.grinds[0].inn->lift->v, 9.14);
  EXPECT_FALSE(bike.grinds[0].inn->dur);
  EXPECT_FALSE(bike.grinds[1].inn);  // "in" is not the grind's intake member

  // With the optional members left out, the bike loads with empty grinds and stock figures, so
  // absence is no error.
  const auto bare = parse_camhead_catalog_text(document(one_bike()));
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare.value()[0].grinds.empty());
  EXPECT_FALSE(bare.value()[0].stock.in);
}

TEST(CamheadCatalog, BuiltInCatalogueHoldsItsBikesAndGrinds) {
  const std::vector<CatBike>& bikes = load_camhead_catalog();
  // Compares addresses, not contents: a second call must hand back the very same vector and not an
  // equal copy.
  EXPECT_EQ(&bikes, &load_camhead_catalog());
  ASSERT_EQ(bikes.size(), 42u);
  EXPECT_EQ(bikes.front().id, "hayabusa-gen1");
  EXPECT_EQ(bikes.back().id, "panigale-v4");

  // The tallies below check each other: the makes add up to the 42 bikes and the vendors to the
  // 256 grinds. A change to the built-in document has to be carried into each figure it touches.
  std::map<std::string, int> makes;
  std::map<std::string, int> vendors;
  std::size_t grinds = 0;
  std::size_t complete = 0;
  for (const CatBike& bike : bikes) {
    ++makes[bike.make];
    for (const Grind& grind : bike.grinds) {
      ++vendors[grind.vendor];
      ++grinds;
      if (grind.pn) ++complete;
    }
    // Compression data is optional, but a bike that has it lists exactly three rows.
    if (bike.head.cr) {
      EXPECT_EQ(bike.head.cr->rows.size(), 3u) << bike.id;
    }
  }
  EXPECT_EQ(grinds, 256u);
  EXPECT_EQ(complete, 8u);
  // The parentheses around the map are needed: without them the preprocessor would split the
  // macro's arguments at the commas inside the braces.
  EXPECT_EQ(makes, (std::map<std::string, int>{{"Suzuki", 17},
                                               {"Kawasaki", 8},
                                               {"Yamaha", 7},
                                               {"Honda", 6},
                                               {"BMW", 2},
                                               {"KTM", 1},
                                               {"Ducati", 1}}));
  EXPECT_EQ(vendors, (std::map<std::string, int>{{"Web Cam", 124},
                                                 {"Kent Cams", 66},
                                                 {"Web Cam (via APE Race Parts)", 56},
                                                 {"Yoshimura", 6},
                                                 {"Web Cam (APE timing card)", 2},
                                                 {"Megacycle", 2}}));
}

TEST(CamheadCatalog, BuiltInCatalogueKeepsItsTellingRecords) {
  // These bikes are listed without cams or compression data. They must still be found by id, so
  // callers have to cope with a catalogue bike that has nothing to offer.
  for (const char* id : {"cbr1000rrr-20", "ktm-690-smcr", "panigale-v4"}) {
    const CatBike* bike = find_catalog_bike_by_id(id);
    ASSERT_NE(bike, nullptr) << id;
    EXPECT_TRUE(bike->grinds.empty());
    EXPECT_FALSE(bike->stock.in || bike->head.cr);
  }
  const CatBike* gsxr750 = find_catalog_bike_by_id("gsxr750-04-05");
  // Stock cam figures and compression data are independent: this bike has the first without the
  // second.
  EXPECT_EQ(gsxr750->stock.in->lift->v, 8.8);
  EXPECT_FALSE(gsxr750->head.cr);

  // The same grind id occurs under two bikes with different fitment, so a grind is identified only
  // together with its bike. The later entry is limited to 2007-2017, although its bike's id runs
  // to 24, while the earlier one has no year limit.
  const Grind* early = find_grind(*find_catalog_bike_by_id("cbr600rr-05-06"), "kent:HON25");
  const Grind* late = find_grind(*find_catalog_bike_by_id("cbr600rr-07-24"), "kent:HON25");
  ASSERT_TRUE(early && late);
  EXPECT_FALSE(early->fit_y);
  EXPECT_EQ(late->fit_y, (std::pair<std::int64_t, std::int64_t>{2007, 2017}));
  EXPECT_EQ(late->fit, "uncertain");

  for (const CatBike& bike : load_camhead_catalog()) {
    // Both sides are booleans: the porting list must be empty exactly when the bike is not
    // hayabusa-gen2. One line thus checks that this bike has porting and that no other does.
    EXPECT_EQ(bike.head.porting.empty(), bike.id != "hayabusa-gen2") << bike.id;
  }
  const CatBike* gen2 = find_catalog_bike_by_id("hayabusa-gen2");
  EXPECT_EQ(find_porting(*gen2, "port:ppr-motorsport-suzuki-hayabusa-gen2-cnc-race-head")->gain,
            14);
  EXPECT_EQ(find_cut(*gen2, "cut0_010in")->cr, 13.04);

  const CatBike* gen3 = find_catalog_bike_by_id("hayabusa-gen3");
  for (const Grind& grind : gen3->grinds) {
    // A grind listed for two separate year ranges is stored twice, the second time with "~2" after
    // its id. This keeps ids unique within the bike and leaves each record a single range.
    const bool second = grind.id.ends_with("~2");
    using Years = std::pair<std::int64_t, std::int64_t>;
    const Years expected = second ? Years{2025, 2025} : Years{2022, 2024};
    EXPECT_EQ(grind.fit_y, expected);
    EXPECT_EQ(grind.fit, "partial");
  }
}

}  // namespace
}  // namespace gearloom
