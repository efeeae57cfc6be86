// Checking a new bike and writing its Garage record.
#include "engine/garage/bike_body.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace gearloom {
namespace {

// Passes new bikes to check_bike_body, which either refuses a bike with one message or returns the
// JSON body for the Garage, and compares the outcome with fixed text. Two tables start from the
// same valid bike, change it through a lambda and look at the error or at the single record under
// "bikes". A third test compares a whole body, and the last calls build_loom_extension on its own.
// The time is an argument of the tested code, so the stamps in the expected text stay the same on
// every run.
constexpr std::int64_t kNow = 1'700'000'000'000;

// Make and model are enough for a bike to be accepted, so the fault found in a table case comes
// from that case's own change.
NewBike honda() {
  NewBike bike;
  bike.make = "Honda";
  bike.model = "CBR1000RR-R SP";
  return bike;
}

TEST(CheckBikeBody, FaultsInTheirOrder) {
  struct Case {
    const char* what;
    std::function<void(NewBike&)> change;
    const char* error;
  };
  const Case cases[] = {
      {"blank make", [](NewBike& b) { b.make = "  "; }, "Make and model are required"},
      {"empty model", [](NewBike& b) { b.model = ""; }, "Make and model are required"},
      {"13 gears, some negative",
       [](NewBike& b) {
         b.gears.assign(13, 2.0);
         // This list breaks two rules, the count and the sign. The count is judged first, so the
         // message is about 12 gears and not about positive numbers.
         b.gears[3] = -1;
       },
       "At most 12 gears"},
      {"gear 0",
       [](NewBike& b) {
         b.gears = {2.6, 0};
       },
       "Gear ratios must be positive numbers"},
      {"two tire numbers",
       [](NewBike& b) {
         b.tire = {{200, 55}};
       },
       "Tire is [width mm, aspect %, rim in], e.g. [200, 55, 17]"},
      {"tire aspect 0",
       [](NewBike& b) {
         // Three numbers are not enough: a 0 among them gets the same message as a list that is
         // too short.
         b.tire = {{200, 0, 17}};
       },
       "Tire is [width mm, aspect %, rim in], e.g. [200, 55, 17]"},
      {"octane 69.9", [](NewBike& b) { b.octane = 69.9; }, "Octane must be between 70 and 130"},
      {"octane 130.1", [](NewBike& b) { b.octane = 130.1; }, "Octane must be between 70 and 130"},
      {"octane NaN", [](NewBike& b) { b.octane = std::numeric_limits<double>::quiet_NaN(); },
       "Octane must be between 70 and 130"},
      {"bad octane before bad front",
       [](NewBike& b) {
         b.octane = 20;
         // Octane and front are both out of range here, and the octane message must win. Moving
         // the sprocket checks ahead of the octane check would break this case.
         b.front = -1;
       },
       "Octane must be between 70 and 130"},
      {"stock front -1", [](NewBike& b) { b.stock_front = -1; },
       "stockF must be a positive number"},
      {"front 0 gives front first", [](NewBike& b) { b.front = 0; },
       "front must be a positive number"},
      {"infinite redline", [](NewBike& b) { b.redline = std::numeric_limits<double>::infinity(); },
       "redline must be a positive number"},
  };
  for (const Case& c : cases) {
    // A fresh bike for each case keeps one case's change from reaching the next.
    NewBike bike = honda();
    c.change(bike);
    const Result<Json> body = check_bike_body(bike, "gl-1", kNow);
    // The check must stop the test here, because the next line reads an error that exists just for
    // a refused bike.
    ASSERT_FALSE(body) << c.what;
    EXPECT_EQ(body.error(), c.error) << c.what;
  }
}

TEST(CheckBikeBody, RecordMembers) {
  struct Case {
    const char* what;
    std::function<void(NewBike&)> change;
    std::function<void(const Json&)> expect;
  };
  const Case cases[] = {
      {"12 gears pass", [](NewBike& b) { b.gears.assign(12, 1.5); },
       [](const Json& r) { EXPECT_EQ(r["gears"].size(), 12u); }},
      {"empty gears", [](NewBike& b) { b.gears.clear(); },
       [](const Json& r) { EXPECT_FALSE(r.contains("gears")); }},
      {"octane 70 and no tire", [](NewBike& b) { b.octane = 70; },
       [](const Json& r) {
         // Octane is stored under ext.loom, not at the top of the record. The limits count as
         // valid: 70 and 130 pass here, while 69.9 and 130.1 are refused above.
         EXPECT_EQ(r["ext"]["loom"]["octane"], 70.0);
         EXPECT_FALSE(r.contains("tire"));
       }},
      {"octane 130", [](NewBike& b) { b.octane = 130; },
       [](const Json& r) { EXPECT_EQ(r["ext"]["loom"]["octane"], 130.0); }},
      {"front 15 is the stock front too", [](NewBike& b) { b.front = 15; },
       [](const Json& r) {
         // Compared as text because Json treats 15 and 15.0 as equal; the text shows that the
         // sprocket is written as a floating-point number.
         EXPECT_EQ(write_json(r["front"]), "15.0");
         EXPECT_EQ(write_json(r["stockF"]), "15.0");
       }},
      {"stock front alone", [](NewBike& b) { b.stock_front = 16; },
       [](const Json& r) {
         // The fill works one way: a front sprocket also sets stockF, but a stock front leaves the
         // record without a front.
         EXPECT_EQ(write_json(r["stockF"]), "16.0");
         EXPECT_FALSE(r.contains("front"));
       }},
      {"no name: the trimmed model", [](NewBike& b) { b.model = "  SP  "; },
       [](const Json& r) { EXPECT_EQ(r["name"], "SP"); }},
      {"a blank name stays empty", [](NewBike& b) { b.name = "   "; },
       [](const Json& r) { EXPECT_EQ(r["name"], ""); }},
      {"make cut to 40", [](NewBike& b) { b.make = std::string(45, 'm'); },
       [](const Json& r) { EXPECT_EQ(r["make"], std::string(40, 'm')); }},
      {"chain trimmed and cut", [](NewBike& b) { b.chain = " 520 sealed chain "; },
       [](const Json& r) { EXPECT_EQ(r["chain"], "520 sealed"); }},
      {"chain cut keeps its blank", [](NewBike& b) { b.chain = "520 heavy duty"; },
       [](const Json& r) { EXPECT_EQ(r["chain"], "520 heavy "); }},
      {"year", [](NewBike& b) { b.year = 2022; },
       [](const Json& r) {
         // The year is stored twice, as a whole number in year and as text in years.
         EXPECT_EQ(write_json(r["year"]), "2022");
         EXPECT_EQ(r["years"], "2022");
       }},
      {"negative year", [](NewBike& b) { b.year = -7; },
       [](const Json& r) { EXPECT_EQ(r["years"], "-7"); }},
      {"no year", [](NewBike&) {},
       [](const Json& r) { EXPECT_FALSE(r.contains("year") || r.contains("years")); }},
      {"bare extension", [](NewBike&) {},
       [](const Json& r) {
         EXPECT_EQ(write_json(r["ext"]), R"({"loom":{"updatedAt":1700000000000,"v":1}})");
       }},
      {"circumference 0 kept", [](NewBike& b) { b.tire_circ_mm = 0; },
       [](const Json& r) { EXPECT_EQ(write_json(r["ext"]["loom"]["tireCircMm"]), "0.0"); }},
      {"ECU texts trimmed and cut",
       [](NewBike& b) {
         b.ecu_part_number = "  38770-MKR  ";
         b.wrt_version = std::string(25, 'w');
         // The limit of 60 counts characters, not bytes. The first letter takes two bytes in
         // UTF-8, so one letter and 59 x's remain, 61 bytes in all; a cut at 60 bytes would leave
         // 58 x's.
         b.log_box = "\xC3\xA9" + std::string(70, 'x');
       },
       [](const Json& r) {
         EXPECT_EQ(r["ext"]["loom"]["ecuPartNumber"], "38770-MKR");
         EXPECT_EQ(r["ext"]["loom"]["wrtVersion"], std::string(20, 'w'));
         EXPECT_EQ(r["ext"]["loom"]["logBox"], "\xC3\xA9" + std::string(59, 'x'));
       }},
  };
  for (const Case& c : cases) {
    NewBike bike = honda();
    c.change(bike);
    const Result<Json> body = check_bike_body(bike, "gl-1", kNow);
    ASSERT_TRUE(body) << c.what << ": " << body.error();
    ASSERT_EQ(body.value()["bikes"].size(), 1u);
    // The checks inside the lambdas do not name their case, so the trace adds the name to their
    // failures.
    SCOPED_TRACE(c.what);
    c.expect(body.value()["bikes"][0]);
  }
}

TEST(CheckBikeBody, TheWholeBody) {
  NewBike bike = honda();
  bike.primary = 1.6;
  bike.gears = {2.6, 2};
  bike.rear = 44;
  bike.tire = {{200, 55, 17}};
  bike.octane = 95;
  const Result<Json> body = check_bike_body(bike, "gl-1", kNow);
  ASSERT_TRUE(body);
  // Pins the complete text: members in key order, the whole gear 2 as 2.0, stockR taken from the
  // rear of 44, the name taken from the model, and no front or year because none was given. The
  // one time appears in three places: the body, the bike and its loom extension.
  EXPECT_EQ(write_json(body.value()),
            R"({"active":"gl-1","bikes":[{"drive":"chain","ext":{"loom":{"octane":95.0,)"
            R"("updatedAt":1700000000000,"v":1}},"gears":[2.6,2.0],"id":"gl-1",)"
            R"("make":"Honda","model":"CBR1000RR-R SP","name":"CBR1000RR-R SP",)"
            R"("primary":1.6,"rear":44.0,"stockR":44.0,"tire":[200.0,55.0,17.0],)"
            R"("updatedAt":1700000000000}],"updatedAt":1700000000000})");
}

TEST(BuildLoomExtension, NotFiniteNumbersAreNull) {
  // A direct call goes past the octane limits of check_bike_body, so infinity gets this far and
  // must come out as null, as JSON has no infinity. The three absent texts leave no members.
  EXPECT_EQ(write_json(build_loom_extension(std::numeric_limits<double>::infinity(), 1990.5,
                                            std::nullopt, std::nullopt, std::nullopt, 3)),
            R"({"octane":null,"tireCircMm":1990.5,"updatedAt":3,"v":1})");
}

}  // namespace
}  // namespace gearloom
