// Bike edits: reading them and applying them to a copy of a Garage record.
#include "engine/garage/bike_edits.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace gearloom {
namespace {

// Reads bike edits from JSON and applies them to a Garage record, checking the result and the
// error text of both steps. read_bike_edits judges kinds and shapes; apply_bike_edits judges the
// values and returns a body with the one edited bike under "bikes". The tables for the second step
// write their edits as JSON and go through edits_of, so they depend on the reader as well. The
// clock is passed in, which lets the cases set it behind, level with or ahead of a record's stamp.
constexpr std::int64_t kEditNow = 9000;

// Reports a failed read and then goes on with empty edits. An ASSERT cannot be used here, since it
// returns without a value and this function has one to return.
BikeEdits edits_of(const char* text) {
  const Result<BikeEdits> edits = read_bike_edits(Json::parse(text));
  EXPECT_TRUE(edits) << text << ": " << edits.error();
  return edits ? edits.value() : BikeEdits{};
}

TEST(ReadBikeEdits, KindsAndShapes) {
  struct Case {
    const char* value;
    const char* error;
  };
  // A null error means the value must read. Nulls and missing members both count as not set, and
  // an unknown member such as name is skipped whatever its kind. The array form goes by position
  // and needs exactly 11 elements: 3 and 12 are both refused, with different messages.
  const Case cases[] = {
      {R"({})", nullptr},
      {R"({"primary": null, "gears": null, "log_box": null, "name": 5})", nullptr},
      {R"([null, null, null, null, null, null, null, null, null, null, null])", nullptr},
      {R"([1.6, [2.6], 16])", "invalid length 3, expected struct BikeEdits with 11 elements"},
      {R"([null, null, null, null, null, null, null, null, null, null, null, 1])",
       "invalid length 12, expected fewer elements in array"},
      {R"({"rear": "44"})", "invalid type: string \"44\", expected f64"},
      {R"({"gears": [1, null]})", "invalid type: null, expected f64"},
      {R"({"tire": "200/55"})", "invalid type: string \"200/55\", expected a sequence"},
      {R"({"wrt_version": 22})", "invalid type: integer `22`, expected a string"},
      {R"(true)", "invalid type: boolean `true`, expected struct BikeEdits"},
  };
  for (const Case& c : cases) {
    const Result<BikeEdits> edits = read_bike_edits(Json::parse(c.value));
    if (c.error == nullptr) {
      EXPECT_TRUE(edits) << c.value << ": " << edits.error();
    } else {
      ASSERT_FALSE(edits) << c.value;
      EXPECT_EQ(edits.error(), c.error) << c.value;
    }
  }
  // In the array form the fourth place is rear, so 44 must land there and not in a neighbouring
  // field.
  EXPECT_EQ(edits_of(R"([1.6, null, null, 44, null, null, 95, null, null, null, "LB"])").rear,
            44.0);
}

TEST(ApplyBikeEdits, EditsOnACopy) {
  // The highest stamp the record can hold. One more would overflow, so the case that uses it
  // expects the stamp to stay put.
  const std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* what;
    Json record;
    const char* edits;
    std::int64_t now_ms;
    std::function<void(const Json&)> expect;  // the edited record
  };
  // The new stamp is the later of the clock and the old stamp plus one, so it moves forward even
  // when the clock is behind: 5000 with a clock of 4000 gives 5001. A record without a stamp
  // counts as 0, which gives 1 when the clock is at 0 too.
  const Case cases[] = {
      {"empty edits move only the stamp",
       {{"id", "b1"}, {"updatedAt", 5000}, {"deleted", false}, {"stockF", 15}},
       "{}",
       kEditNow,
       [](const Json& r) {
         // The deleted mark, here false, does not come back in the edited record, while stockF,
         // which no edit names, does.
         EXPECT_EQ(r, (Json{{"id", "b1"}, {"updatedAt", 9000}, {"stockF", 15}}));
       }},
      {"a clock behind the record",
       {{"updatedAt", 5000}},
       "{}",
       4000,
       [](const Json& r) { EXPECT_EQ(r["updatedAt"], 5001); }},
      {"no stamp: the clock", Json::object(), "{}", 4000,
       [](const Json& r) { EXPECT_EQ(r["updatedAt"], 4000); }},
      {"no stamp, clock at 0", Json::object(), "{}", 0,
       [](const Json& r) { EXPECT_EQ(r["updatedAt"], 1); }},
      {"a stamp at 2^63 - 1 stays there",
       {{"updatedAt", i64_max}},
       "{}",
       kEditNow,
       [i64_max](const Json& r) { EXPECT_EQ(r["updatedAt"], i64_max); }},
      {"a stamp beyond 64 signed bits counts as none",
       {{"updatedAt", std::numeric_limits<std::uint64_t>::max()}},
       "{}",
       kEditNow,
       [](const Json& r) { EXPECT_EQ(r["updatedAt"], kEditNow); }},
      {"gearing replaces its members",
       {{"front", 15}, {"gears", {1}}},
       R"({"front": 16, "gears": [2.6, 1.9], "tire": [190, 55, 17], "redline": 14000})",
       kEditNow,
       [](const Json& r) {
         EXPECT_EQ(write_json(r["front"]), "16.0");
         EXPECT_EQ(write_json(r["gears"]), "[2.6,1.9]");
         EXPECT_EQ(write_json(r["tire"]), "[190.0,55.0,17.0]");
         EXPECT_EQ(write_json(r["redline"]), "14000.0");
         // Gearing edits stay at the top of the record and do not create an extension as a side
         // effect.
         EXPECT_FALSE(r.contains("ext"));
       }},
      {"an added circumference keeps the old octane",
       {{"ext", {{"loom", {{"octane", 95}, {"v", 1}, {"updatedAt", 7}}}}}},
       R"({"tire_circ_mm": 1990})",
       kEditNow,
       [](const Json& r) {
         // The untouched octane keeps its form as the whole number 95, while the new circumference
         // is written as 1990.0. The extension's own stamp moves from 7 to 9000 along with the
         // edit.
         EXPECT_EQ(write_json(r["ext"]),
                   R"({"loom":{"octane":95,"tireCircMm":1990.0,"updatedAt":9000,"v":1}})");
       }},
      {"ECU texts trimmed and cut", Json::object(),
       R"({"ecu_part_number": " 38770 ", "wrt_version": "123456789012345678901234"})", kEditNow,
       [](const Json& r) {
         EXPECT_EQ(r["ext"]["loom"]["ecuPartNumber"], "38770");
         EXPECT_EQ(r["ext"]["loom"]["wrtVersion"], "12345678901234567890");
       }},
      {"other namespaces and unknown members pass",
       {{"paint", "red"}, {"ext", {{"ravolt", {{"notes", "x"}}}, {"loom", "text"}}}},
       R"({"octane": 98})",
       kEditNow,
       [](const Json& r) {
         EXPECT_EQ(r["paint"], "red");
         EXPECT_EQ(r["ext"]["ravolt"], (Json{{"notes", "x"}}));
         // The loom extension was text and cannot take members, so a new object replaces it;
         // ravolt beside it is kept.
         EXPECT_EQ(r["ext"]["loom"], (Json{{"octane", 98.0}, {"updatedAt", kEditNow}, {"v", 1}}));
       }},
      {"a text ext becomes an object",
       {{"ext", "text"}},
       R"({"log_box": "LB"})",
       kEditNow,
       [](const Json& r) { EXPECT_EQ(r["ext"]["loom"]["logBox"], "LB"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Kept for the last check of the loop: the edits go into a copy, and the caller's record must
    // not change.
    const Json before = c.record;
    const Result<Json> body = apply_bike_edits(c.record, edits_of(c.edits), c.now_ms);
    ASSERT_TRUE(body) << body.error();
    // The body has no member besides "bikes".
    ASSERT_EQ(body.value().size(), 1u);
    ASSERT_EQ(body.value()["bikes"].size(), 1u);
    c.expect(body.value()["bikes"][0]);
    EXPECT_EQ(c.record, before);
  }
}

TEST(ApplyBikeEdits, FaultsInTheirOrder) {
  const Json bike = {{"id", "b1"}};
  struct Case {
    Json record;
    const char* edits;
    std::string error;
  };
  // The record is judged before the edits, so a deleted bike is reported even with a usable front.
  // Then rear comes before gears, and gears before tire. An empty gear list is an error here,
  // although a new bike may have one. The size of 16469 bytes is that of the extension written as
  // compact text: 16400 letters and 69 bytes for the names, the punctuation and the loom object
  // that the octane edit adds.
  const Case cases[] = {
      {Json("b1"), "{}", "Bike not found"},
      {{{"deleted", true}}, R"({"front": 16})", "That bike was deleted in the Garage"},
      {bike, R"({"front": 0})", "front must be a positive number"},
      {bike, R"({"rear": -44, "gears": []})", "rear must be a positive number"},
      {bike, R"({"gears": []})", "Gear ratios: 1 to 12 positive numbers"},
      {bike, R"({"gears": [1,1,1,1,1,1,1,1,1,1,1,1,1]})", "Gear ratios: 1 to 12 positive numbers"},
      {bike, R"({"gears": [2.6, 0], "tire": [1]})", "Gear ratios: 1 to 12 positive numbers"},
      {bike, R"({"tire": [190, 55]})", "Tire is [width mm, aspect %, rim in]"},
      {bike, R"({"tire": [190, 55, 17], "octane": 69})", "Octane must be between 70 and 130"},
      {{{"ext", {{"ravolt", {{"notes", std::string(16400, 'n')}}}}}},
       R"({"octane": 95})",
       "This bike's extra data would be 16469 bytes; the Corvantis Garage keeps at most 16 KB "
       "per bike. Remove some dyno points or boost rows."},
  };
  for (const Case& c : cases) {
    const Result<Json> body = apply_bike_edits(c.record, edits_of(c.edits), kEditNow);
    ASSERT_FALSE(body) << c.edits;
    EXPECT_EQ(body.error(), c.error) << c.edits;
  }
  // An oversized extension that no edit touches is passed on as it is.
  const Json big = {{"ext", {{"ravolt", {{"notes", std::string(16400, 'n')}}}}}};
  // This extension already takes 16423 bytes, so the size is checked when an edit changes the
  // extension and not on every write.
  EXPECT_TRUE(apply_bike_edits(big, edits_of(R"({"front": 16})"), kEditNow));
}

}  // namespace
}  // namespace gearloom
