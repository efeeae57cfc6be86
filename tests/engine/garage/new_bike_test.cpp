// Reading the new-bike form.
#include "engine/garage/new_bike.h"

#include <gtest/gtest.h>

#include <string>

namespace gearloom {
namespace {

// The 19 fields in declaration order, as the array form gives them.
constexpr const char* kFullArray =
    R"(["My bike", "Honda", "CBR1000RR-R SP", 2022, "lib-1", 1.6, [2.6, 2.0], 16, 44, 16, 43,
        [200, 55, 17], 14500, "520", 95, 1990, "38770-MKR", "22.8", "LB-1"])";

// A table of JSON texts runs through the reader, and each either reads or gives an exact error
// sentence. Null is taken for name and tire but refused for make and gears, and the unknown key
// color passes unread. The array form must reach the required length: six elements and seven
// elements are both reported as length 7.
TEST(ReadNewBike, KindsAndShapes) {
  struct Case {
    std::string value;
    // Holds the exact sentence expected, so a change of wording in the reader has to be made here
    // too.
    const char* error;  // nullptr: reads
  };
  // The integer 9223372036854775808 is 2^63, one more than an i64 holds, so it is refused for its
  // value and not its type. The 20-element case inserts ", 1" at size() - 1, just before the
  // closing bracket of kFullArray.
  const Case cases[] = {
      {R"({"make": "Honda", "model": "CBR1000RR-R SP"})", nullptr},
      {R"({})", "missing field `make`"},
      {R"({"make": "Honda"})", "missing field `model`"},
      {R"({"make": null, "model": "X"})", "invalid type: null, expected a string"},
      {R"({"make": "H", "model": "X", "name": null, "tire": null, "color": 1})", nullptr},
      {R"({"make": "H", "model": "X", "front": "16"})",
       "invalid type: string \"16\", expected f64"},
      {R"({"make": "H", "model": "X", "year": "2022"})",
       "invalid type: string \"2022\", expected i64"},
      {R"({"make": "H", "model": "X", "year": 2022.5})",
       "invalid type: floating point `2022.5`, expected i64"},
      {R"({"make": "H", "model": "X", "year": 9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"make": "H", "model": "X", "gears": null})", "invalid type: null, expected a sequence"},
      {R"({"make": "H", "model": "X", "gears": [1, "2"]})",
       "invalid type: string \"2\", expected f64"},
      // Members are read in key order: "front" comes before "year".
      {R"({"make": "H", "model": "X", "year": "x", "front": "y"})",
       "invalid type: string \"y\", expected f64"},
      {kFullArray, nullptr},
      {R"(["n", "H"])", "invalid length 2, expected struct NewBike with 19 elements"},
      {R"([null, "H", "X", null, null, null])",
       "invalid length 7, expected struct NewBike with 19 elements"},
      {R"([null, "H", "X", null, null, null, []])",
       "invalid length 7, expected struct NewBike with 19 elements"},
      {std::string(kFullArray).insert(std::string(kFullArray).size() - 1, ", 1"),
       "invalid length 20, expected fewer elements in array"},
      {R"(null)", "invalid type: null, expected struct NewBike"},
      {R"("Honda")", "invalid type: string \"Honda\", expected struct NewBike"},
  };
  for (const Case& c : cases) {
    const Result<NewBike> bike = read_new_bike(Json::parse(c.value));
    if (c.error == nullptr) {
      // The streamed text is evaluated only when the expectation fails, so error() is not asked of
      // a bike that read well.
      EXPECT_TRUE(bike) << c.value << ": " << bike.error();
    } else {
      // Stops the test when the bike reads after all, because the next line needs an error to
      // compare.
      ASSERT_FALSE(bike) << c.value;
      EXPECT_EQ(bike.error(), c.error) << c.value;
    }
  }
}

TEST(ReadNewBike, ObjectAndArrayGiveTheSameRecord) {
  // The JSON integer 16 must arrive as the floating point 16.0, and absent gears as an empty list
  // rather than an error.
  const Result<NewBike> minimal =
      read_new_bike(Json::parse(R"({"make": "Honda", "model": "CBR1000RR-R SP", "front": 16})"));
  ASSERT_TRUE(minimal);
  EXPECT_EQ(minimal.value().front, 16.0);
  EXPECT_TRUE(minimal.value().gears.empty());
  // One set field is enough to make the whole condition true, so this checks that all three are
  // empty.
  EXPECT_FALSE(minimal.value().name || minimal.value().year || minimal.value().tire);

  const Result<NewBike> from_array = read_new_bike(Json::parse(kFullArray));
  const Result<NewBike> from_object = read_new_bike(Json::parse(R"({"name": "My bike",
      "make": "Honda", "model": "CBR1000RR-R SP", "year": 2022, "lib_id": "lib-1",
      "primary": 1.6, "gears": [2.6, 2.0], "front": 16, "rear": 44, "stock_front": 16,
      "stock_rear": 43, "tire": [200, 55, 17], "redline": 14500, "chain": "520", "octane": 95,
      "tire_circ_mm": 1990, "ecu_part_number": "38770-MKR", "wrt_version": "22.8",
      "log_box": "LB-1"})"));
  // Both reads must succeed before value() is taken from either.
  ASSERT_TRUE(from_array && from_object);
  const NewBike& a = from_array.value();
  const NewBike& o = from_object.value();
  // The fields compared are spread from the first position to the last, so an array read one place
  // out of step shows up as a difference between the two records.
  EXPECT_EQ(a.name, o.name);
  EXPECT_EQ(a.year, o.year);
  EXPECT_EQ(a.lib_id, o.lib_id);
  EXPECT_EQ(a.gears, o.gears);
  EXPECT_EQ(a.stock_rear, o.stock_rear);
  EXPECT_EQ(a.tire, o.tire);
  EXPECT_EQ(a.chain, o.chain);
  EXPECT_EQ(a.tire_circ_mm, o.tire_circ_mm);
  // Compared with a literal, since two records that both lost the last field would still equal
  // each other.
  EXPECT_EQ(a.log_box, "LB-1");
  EXPECT_EQ(o.log_box, "LB-1");
}

}  // namespace
}  // namespace gearloom
