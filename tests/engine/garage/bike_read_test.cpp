// Reading a Garage bike record into its typed figures, and the rpm per km/h
// computed from them (the fuel grade is tested with the fuel table).
#include "engine/garage/bike_read.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace gearloom {
namespace {

using Names = std::vector<std::string>;

// Each case parses one record, reads it with read_garage_bike and checks the figures its rule is
// about. A figure that cannot be used is left empty or replaced by its fallback; nothing here
// makes the reading fail, not even a record that is an array.
TEST(ReadGarageBike, EachFigureByItsRule) {
  struct Case {
    const char* record;
    std::function<void(const GarageBike&)> expect;
  };
  // The year has two sources. A whole number in year is taken as it is, even -5, and text there
  // must be exactly four digits once trimmed, so "202", "20211" and "+202" are refused. Otherwise
  // the first four characters of the trimmed years text are read as a number with an optional
  // sign: "2017-2022" gives 2017 and " +999 " gives 999, while "201" is too short.
  const Case cases[] = {
      {R"({"id": "  b1 ", "make": "Suzuki", "model": "GSX-R1000"})",
       [](const GarageBike& b) {
         EXPECT_EQ(b.id, "b1");
         EXPECT_EQ(b.make, "Suzuki");
         EXPECT_FALSE(b.year);
         EXPECT_TRUE(b.gears.empty());
         // The list keeps this fixed order and names the figures needed for gearing and fuel.
         // Year, name and redline are absent here too but are not listed.
         EXPECT_EQ(b.missing, (Names{"primary", "gears", "front", "rear", "tire", "octane"}));
       }},
      {R"({"name": "   ", "make": 7})",
       [](const GarageBike& b) {
         // A blank name counts as no name, while a make of the wrong kind becomes empty text,
         // because make is not optional.
         EXPECT_FALSE(b.name);
         EXPECT_EQ(b.make, "");
       }},
      {R"({"year": 2022})", [](const GarageBike& b) { EXPECT_EQ(b.year, 2022); }},
      {R"({"year": 2022.5, "years": "2017-2022"})",
       [](const GarageBike& b) { EXPECT_EQ(b.year, 2017); }},
      {R"({"year": "2022"})", [](const GarageBike& b) { EXPECT_EQ(b.year, 2022); }},
      {R"({"year": " 2021 ", "years": "2017-2022"})",
       [](const GarageBike& b) { EXPECT_EQ(b.year, 2021); }},
      {R"({"year": "202", "years": "2019-2022"})",
       [](const GarageBike& b) { EXPECT_EQ(b.year, 2019); }},
      {R"({"year": "20211"})", [](const GarageBike& b) { EXPECT_FALSE(b.year); }},
      {R"({"year": "+202"})", [](const GarageBike& b) { EXPECT_FALSE(b.year); }},
      {R"({"year": "2O21"})", [](const GarageBike& b) { EXPECT_FALSE(b.year); }},
      {R"({"years": "201"})", [](const GarageBike& b) { EXPECT_FALSE(b.year); }},
      {R"({"years": " +999 "})", [](const GarageBike& b) { EXPECT_EQ(b.year, 999); }},
      {R"({"years": "20a1"})", [](const GarageBike& b) { EXPECT_FALSE(b.year); }},
      {R"({"years": "+-99"})", [](const GarageBike& b) { EXPECT_FALSE(b.year); }},
      {R"({"year": -5})", [](const GarageBike& b) { EXPECT_EQ(b.year, -5); }},
      {R"({"front": 0, "stockF": 16})", [](const GarageBike& b) { EXPECT_EQ(b.front, 16.0); }},
      {R"({"front": "15"})",
       [](const GarageBike& b) {
         EXPECT_FALSE(b.front);
         // Front is third in the list because primary and gears are missing as well. The text "15"
         // is not taken as a number, and there is no stockF to fall back on.
         EXPECT_EQ(b.missing[2], "front");
       }},
      {R"({"rear": 44, "stockR": 42})", [](const GarageBike& b) { EXPECT_EQ(b.rear, 44.0); }},
      {R"({"gears": [2.6, "x", 0, -1, 1.9]})",
       [](const GarageBike& b) {
         // Text, zero and negative entries are dropped and the rest close up, so 1.9, fifth in the
         // record, becomes the second gear.
         EXPECT_EQ(b.gears, (std::vector<double>{2.6, 1.9}));
       }},
      {R"({"gears": {"1": 2.6}})", [](const GarageBike& b) { EXPECT_TRUE(b.gears.empty()); }},
      {R"({"tire": [200, 55, 17]})",
       [](const GarageBike& b) {
         // Rim plus two sidewalls, times pi: 17 * 25.4 = 431.8 mm, and 2 * 200 * 0.55 = 220 mm, so
         // the diameter is 651.8 mm and the circumference 2047.69 mm.
         EXPECT_NEAR(*b.tire_circ_mm, 2047.69, 0.005);
         EXPECT_EQ(b.tire_circ_source, "rear tire size (unloaded)");
       }},
      {R"({"tire": [190, 55, 17]})",
       [](const GarageBike& b) { EXPECT_NEAR(*b.tire_circ_mm, 2013.13, 0.005); }},
      {R"({"tire": [200, 55]})",
       [](const GarageBike& b) {
         EXPECT_FALSE(b.tire);
         EXPECT_FALSE(b.tire_circ_mm);
       }},
      {R"({"tire": [200, "55", 17, 10]})",
       [](const GarageBike& b) {
         EXPECT_EQ(b.tire, (std::vector<double>{200, 17, 10}));
         // Entries that are not numbers go before the places are read, so 17 becomes the aspect
         // and 10 the rim: (254 + 2 * 200 * 0.17) * pi = 322 * pi = 1011.59.
         EXPECT_NEAR(*b.tire_circ_mm, 1011.59, 0.005);
       }},
      {R"({"tire": [200, 0, 17]})",
       [](const GarageBike& b) {
         EXPECT_TRUE(b.tire);
         EXPECT_FALSE(b.tire_circ_mm);
         // The tire itself is kept, yet it is listed as missing because no circumference follows
         // from an aspect of 0.
         EXPECT_EQ(b.missing[4], "tire");
       }},
      {R"({"tire": [200, 55, 17], "ext": {"loom": {"tireCircMm": 1990}}})",
       [](const GarageBike& b) {
         // A measured circumference outranks the 2047.69 that the tire size would give. A measured
         // 0, as in the next case, does not count and the size is used again.
         EXPECT_EQ(b.tire_circ_mm, 1990.0);
         EXPECT_EQ(b.tire_circ_source, "ext.loom.tireCircMm (measured)");
       }},
      {R"({"tire": [200, 55, 17], "ext": {"loom": {"tireCircMm": 0}}})",
       [](const GarageBike& b) { EXPECT_NEAR(*b.tire_circ_mm, 2047.69, 0.005); }},
      {R"({"octane": 91, "ext": {"dovar": {"fuel": {"octane": 140}}, "loom": {"octane": 95}}})",
       [](const GarageBike& b) {
         // The figure in ext.loom comes before the one at the top of the record, and the source
         // names the place it was taken from.
         EXPECT_EQ(b.octane, 95.0);
         EXPECT_EQ(b.octane_source, "ext.loom.octane");
       }},
      {R"({"octane": 91, "ext": {"dovar": {"fuel": {"octane": 140}}}})",
       [](const GarageBike& b) {
         EXPECT_EQ(b.octane, 91.0);
         EXPECT_EQ(b.octane_source, "octane");
       }},
      {R"({"ecuPartNumber": "A", "ext": {"loom": {"ecuPartNumber": " 38770 ", "logBox": ""}}})",
       [](const GarageBike& b) {
         // The ECU texts come from ext.loom alone; the "A" at the top of the record is not a
         // fallback, as the next case shows.
         EXPECT_EQ(b.ecu_part_number, "38770");
         EXPECT_FALSE(b.log_box);
       }},
      {R"({"ecuPartNumber": "A"})", [](const GarageBike& b) { EXPECT_FALSE(b.ecu_part_number); }},
      {R"({"updatedAt": 1.7e12})", [](const GarageBike& b) { EXPECT_EQ(b.updated_at, 0); }},
      {R"({"updatedAt": 1700000000000})",
       [](const GarageBike& b) { EXPECT_EQ(b.updated_at, 1700000000000); }},
      {R"({"ext": "text", "primary": 1.5})",
       [](const GarageBike& b) {
         EXPECT_EQ(b.primary, 1.5);
         EXPECT_EQ(b.missing, (Names{"gears", "front", "rear", "tire", "octane"}));
       }},
      {R"(["not", "a", "bike"])",
       [](const GarageBike& b) {
         EXPECT_EQ(b.id, "");
         EXPECT_EQ(b.updated_at, 0);
         EXPECT_EQ(b.missing.size(), 6u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    const Json record = Json::parse(c.record);
    c.expect(read_garage_bike(record));
    EXPECT_EQ(record, Json::parse(c.record));  // the record stays as it was
  }
}

TEST(RpmPerKmh, GearingAndTireGiveEveryGear) {
  GarageBike bike;
  bike.gears = {2.6, 1.9};
  bike.primary = 1.5;
  bike.front = 16;
  bike.rear = 44;
  bike.tire_circ_mm = 1960;
  const auto overall = overall_gear_ratios(bike);
  ASSERT_TRUE(overall);
  EXPECT_EQ(*overall, (std::vector<double>{2.6 * 1.5 * 44 / 16, 1.9 * 1.5 * 44 / 16}));
  // The overall ratio is gear * primary * rear / front: 2.6 * 1.5 * 44 / 16 = 10.725.
  EXPECT_NEAR((*overall)[0], 10.725, 1e-12);
  EXPECT_NEAR((*overall)[1], 7.8375, 1e-12);
  const auto rpm = rpm_per_kmh_by_gear(bike);
  ASSERT_TRUE(rpm);
  // At 1 km/h the wheel covers 1,000,000 / 60 = 16,666.7 mm a minute, or 8.503 turns of 1960 mm.
  // Times 10.725 that is 91.20 engine turns a minute.
  EXPECT_NEAR((*rpm)[0], 91.20, 0.005);
  EXPECT_NEAR((*rpm)[1], 66.65, 0.005);

  GarageBike no_front = bike;
  no_front.front.reset();
  EXPECT_FALSE(rpm_per_kmh_by_gear(no_front));
  EXPECT_FALSE(overall_gear_ratios(no_front));
  // The ratios do not depend on the tire, so without a circumference just the rpm figures are
  // lost; without a front sprocket both are.
  GarageBike no_tire = bike;
  no_tire.tire_circ_mm.reset();
  EXPECT_FALSE(rpm_per_kmh_by_gear(no_tire));
  EXPECT_TRUE(overall_gear_ratios(no_tire));
}

TEST(WriteGarageBike, FieldsUnderTheirNames) {
  const GarageBike bike = read_garage_bike(
      Json::parse(R"({"id": "b1", "year": 2022, "front": 15, "gears": [2.6], "updatedAt": 7})"));
  // Absent figures are written as null instead of being left out, so the set of members does not
  // depend on the bike. Make and model are the exception, written as empty text.
  EXPECT_EQ(write_json(write_garage_bike(bike)),
            R"({"ecu_part_number":null,"front":15.0,"gears":[2.6],"id":"b1","lib_id":null,)"
            R"("log_box":null,"make":"","missing":["primary","rear","tire","octane"],)"
            R"("model":"","name":null,"octane":null,"octane_source":null,"primary":null,)"
            R"("rear":null,"redline":null,"tire":null,"tire_circ_mm":null,)"
            R"("tire_circ_source":null,"updated_at":7,"wrt_version":null,"year":2022})");
}

}  // namespace
}  // namespace gearloom
