// Tests of the fuel table, the octane rule, the nearest grade and the fuel
// choice of a Garage bike.
#include <string>

#include <gtest/gtest.h>

#include "engine/models/fuel_choice.h"
#include "engine/models/fuel_grade.h"
#include "engine/models/fuel_table.h"

namespace gearloom {
namespace {

TEST(FuelTable, KnownKeysAndTheReferenceRow) {
  // An unknown key is no error: it gets the gas93 row. Keys are case-sensitive, so "E85" lands
  // there as well, while "e85" has its own row.
  for (const char* key : {"gas93", "", "E85", "diesel"}) {
    const FuelProperties row = fuel_properties(key);
    EXPECT_EQ(row.octane, 93) << key;
    EXPECT_EQ(row.stoich, 14.7);
    EXPECT_EQ(row.knock_factor, 1.0);
  }
  EXPECT_EQ(fuel_properties("e85").stoich, 9.8);
  EXPECT_EQ(fuel_properties("nitromethane").stoich, 3.65);

  EngineModel model;
  model.afr = 12.5;
  model.bore = 81;
  // Returns a changed copy in which key, octane and stoich follow the fuel. The mixture target
  // does not: afr stays 12.5 even though methanol's stoich is 6.45, so a caller has to adjust it
  // separately.
  const EngineModel fuelled = with_fuel(model, "methanol");
  EXPECT_EQ(fuelled.fuel_key, "methanol");
  EXPECT_EQ(fuelled.octane, 111);
  EXPECT_EQ(fuelled.stoich, 6.45);
  EXPECT_EQ(fuelled.afr, 12.5);
  EXPECT_EQ(fuelled.bore, 81);
}

// The grades sit at 89, 91, 93 and 100. An octane halfway between two takes the lower: 90 gives
// gas89, and 96.5, midway between 93 and 100, gives gas93. Values beyond either end take the end
// grade.
TEST(FuelGrade, NearestGradeTiesGoLow) {
  const struct {
    double octane;
    const char* key;
  } cases[] = {{90, "gas89"},     {90.1, "gas91"}, {92, "gas91"},    {96.5, "gas93"},
               {96.6, "race100"}, {80, "gas89"},   {110, "race100"}, {97, "race100"}};
  for (const auto& c : cases) {
    const auto grade = nearest_fuel_grade(c.octane);
    ASSERT_TRUE(grade);
    EXPECT_EQ(grade->key, c.key) << c.octane;
    // The grade keeps the octane asked for, not its own nominal figure.
    EXPECT_EQ(grade->octane, c.octane);
  }
  EXPECT_FALSE(nearest_fuel_grade(std::nullopt));
}

// The value in ext.loom comes before the one at the top of the record. A number out of range is
// passed over and doesn't end the search, so the 140 never shows up, not even once loom is erased.
// 70 is still accepted, 130.5 is too high, and a number given as text doesn't count.
TEST(FuelGrade, OctaneComesFromTheFirstPlaceInRange) {
  const Json bike = Json::parse(
      R"({"octane": 91, "ext": {"dovar": {"fuel": {"octane": 140}}, "loom": {"octane": 95}}})");
  EXPECT_EQ(read_bike_octane(bike)->octane, 95);
  EXPECT_EQ(read_bike_octane(bike)->source, "ext.loom.octane");
  Json no_loom = bike;
  no_loom["ext"].erase("loom");
  EXPECT_EQ(read_bike_octane(no_loom)->source, "octane");
  EXPECT_EQ(read_bike_octane(Json{{"octane", 70}})->octane, 70);
  EXPECT_FALSE(read_bike_octane(Json{{"octane", "95"}}));
  EXPECT_FALSE(read_bike_octane(Json{{"octane", 130.5}}));
  EXPECT_FALSE(read_bike_octane(Json::array()));
}

// An eth_pct of nullopt means the content isn't known, which differs from a known 0.0.
struct ChoiceCase {
  const char* bike;  // JSON text
  const char* key;   // "" for no choice
  const char* label;
  double octane;
  double stoich;
  std::optional<double> eth_pct;
};

TEST(FuelChoice, SourcesInOrder) {
  // A saved mix is asked first, then the Garage fuel type, then the octane. Within a mix,
  // nitromethane outranks methanol, which outranks ethanol, though the label still shows the
  // ethanol share: 0.5% nitro with 85% ethanol is "nitromethane" labelled E85. By aki the mix
  // picks upward, 92 giving gas93 and 90 giving gas91, whereas nearest_fuel_grade takes the lower
  // grade for both. An unknown type such as diesel yields no choice even with an octane present;
  // only an empty type falls through to it.
  const ChoiceCase cases[] = {
      {R"({"ext": {"loom": {"fuelMix": {"result": {"nitroVolPct": 0.5, "ethVolPct": 85}}}}})",
       "nitromethane", "Fuel mix E85", 100, 3.65, 85.0},
      {R"({"ext": {"loom": {"fuelMix": {"result": {"meohVolPct": 50}}}}})", "methanol",
       "Fuel mix E0", 111, 6.45, 0.0},
      {R"({"ext": {"loom": {"fuelMix": {"result": {"ethVolPct": 90}}}}})", "e98", "Fuel mix E90",
       100, 9.0, 90.0},
      {R"({"ext": {"loom": {"fuelMix": {"result": {"ethVolPct": 65}}}}})", "e85", "Fuel mix E65",
       100, 9.8, 65.0},
      {R"({"ext": {"loom": {"fuelMix": {"result": {"ethVolPct": 35, "afr": 12.1}}}}})", "e50",
       "Fuel mix E35", 97, 12.1, 35.0},
      {R"({"ext": {"loom": {"fuelMix": {"result": {"ethVolPct": 10}}}}})", "gas93", "Fuel mix E10",
       93, 14.7, 10.0},
      {R"({"ext": {"loom": {"fuelMix": {"result": {"aki": 99}}}}})", "race100", "Fuel mix E0", 99,
       14.7, 0.0},
      {R"({"ext": {"loom": {"fuelMix": {"result": {"aki": 105}}}}})", "race100", "Fuel mix E0", 100,
       14.7, 0.0},
      {R"({"ext": {"loom": {"fuelMix": {"result": {"aki": 92}}}}})", "gas93", "Fuel mix E0", 92,
       14.7, 0.0},
      {R"({"ext": {"loom": {"fuelMix": {"result": {"aki": 90}}}}})", "gas91", "Fuel mix E0", 90,
       14.7, 0.0},
      {R"({"ext": {"loom": {"fuelMix": {"result": {"aki": 89.9}}}}})", "gas89", "Fuel mix E0", 89.9,
       14.7, 0.0},
      {R"({"ext": {"loom": {"fuelMix": {"result": "x", "label": "My blend"}}}})", "gas93",
       "My blend", 93, 14.7, 0.0},
      {R"({"ext": {"ravolt": {"engine": {"fuel": {"type": "E85", "product": "VP C85"}}}}})", "e85",
       "E85 VP C85", 100, 9.8, 85.0},
      {R"({"ext": {"ravolt": {"engine": {"fuel": {"type": "pump91"}}}}})", "gas91", "pump91", 91,
       14.7, 10.0},
      {R"({"ext": {"ravolt": {"engine": {"fuel": {"type": "methanol"}}}}})", "methanol", "methanol",
       100, 6.45, std::nullopt},
      {R"({"ext": {"ravolt": {"engine": {"fuel": {"type": "nitromethane"}}}}})", "nitromethane",
       "nitromethane", 100, 3.65, std::nullopt},
      {R"({"ext": {"ravolt": {"engine": {"fuel": {"type": "leaded-race"}}}}})", "race100",
       "leaded-race", 100, 14.7, std::nullopt},
      {R"({"octane": 92, "ext": {"ravolt": {"engine": {"fuel": {"type": "diesel"}}}}})", "", "", 0,
       0, std::nullopt},
      {R"({"octane": 92.5, "ext": {"ravolt": {"engine": {"fuel": {"type": ""}}}}})", "gas93",
       "92.5 octane", 92.5, 14.7, std::nullopt},
      {R"({"ext": {"loom": {"octane": 97}}})", "race100", "97 octane", 97, 14.7, std::nullopt},
      {R"({"make": "Honda"})", "", "", 0, 0, std::nullopt},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.bike);
    const std::optional<FuelChoice> choice = choose_fuel(Json::parse(c.bike));
    // An empty key marks a row that expects no choice, and it must leave the loop body before the
    // dereferences below.
    if (std::string(c.key).empty()) {
      EXPECT_FALSE(choice);
      continue;
    }
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->key, c.key);
    EXPECT_EQ(choice->label, c.label);
    EXPECT_EQ(choice->octane, c.octane);
    EXPECT_EQ(choice->stoich, c.stoich);
    EXPECT_EQ(choice->eth_pct, c.eth_pct);
  }
  // For a choice made from octane, the source is the path that read_bike_octane reports.
  const auto from_octane = choose_fuel(Json::parse(R"({"ext": {"loom": {"octane": 97}}})"));
  EXPECT_EQ(from_octane->source, "ext.loom.octane");
  const auto from_garage =
      choose_fuel(Json::parse(R"({"ext": {"ravolt": {"engine": {"fuel": {"type": "E85"}}}}})"));
  EXPECT_EQ(from_garage->source, "Garage fuel (Ravolt / Trellan)");
  // A result that isn't an object still counts as a saved mix, so the choice names the mix as its
  // source and doesn't move on to the next one.
  const auto from_mix =
      choose_fuel(Json::parse(R"({"ext": {"loom": {"fuelMix": {"result": 5}}}})"));
  EXPECT_EQ(from_mix->source, "Fuel Mix trellan (saved for this bike)");
}

}  // namespace
}  // namespace gearloom
