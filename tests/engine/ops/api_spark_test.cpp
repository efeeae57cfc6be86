// The spark model operations on a fresh engine and with the picked Garage
// bike's copy set by hand.
#include <gtest/gtest.h>

#include "engine/ops/spark_inputs.h"
#include "tests/engine/engine_fixture.h"

namespace gearloom {
namespace {

// The tests send named operations through ok(), which hands back the reply, or error(), which
// hands back the message, and read or set the shared state directly in between. Choices stored by
// one call carry over to the next call of the same test, so the order of calls inside a test
// matters; googletest builds a new fixture object for each test.
class SparkOps : public testing::EngineTest {
 protected:
  // Fills both the picked id and the copy of the bike, under the same id. A second call replaces
  // the whole copy, so one test can step through several octanes.
  void pick_bike_with_octane(std::optional<double> octane, std::optional<std::string> source) {
    state.garage.picked = "bike-1";
    GarageBike bike;
    bike.id = "bike-1";
    bike.model = "CBR1000RR-R SP";
    bike.octane = octane;
    bike.octane_source = std::move(source);
    state.garage.picked_bike = bike;
  }
};

// The expected numbers hang together: klsa 37.828 is below mbt 40.694, and rec 35.828 is 2.0 under
// klsa. The same point, 9000 rpm at full throttle, comes back rounded in the table test below.
TEST_F(SparkOps, AFreshEngineEstimatesTheWorkedExample) {
  const Json reply = ok("spark.estimate", {{"rpm", 9000}});
  EXPECT_EQ(reply["preset"], "cbrrrrsm");
  EXPECT_EQ(reply["input"]["tps"], 100.0);
  EXPECT_EQ(reply["input"]["redline"], 14500.0);
  // The key has to be left out altogether; contains() would also be true for a key that holds
  // null.
  EXPECT_FALSE(reply["input"].contains("mods"));
  const Json& out = reply["out"];
  // The tolerance is half a unit of the third decimal, so a result passes when it agrees with the
  // three decimals written here.
  EXPECT_NEAR(out["load"].get<double>(), 0.965, 5e-4);
  EXPECT_NEAR(out["mbt"].get<double>(), 40.694, 5e-4);
  EXPECT_NEAR(out["klsa"].get<double>(), 37.828, 5e-4);
  EXPECT_NEAR(out["rec"].get<double>(), 35.828, 5e-4);
  EXPECT_EQ(out["cap_sourced"], false);
  EXPECT_EQ(reply["warning"],
            "Educational estimate from Corvantis's Spark model. Timing changes still need your "
            "approval; verify with knock monitoring and a wideband.");
}

TEST_F(SparkOps, EstimateArguments) {
  struct Case {
    Json args;
    double tps;
  };
  // A given kpa decides the throttle: 101.3 gives 100, while 20 is under 28 % of 101.3 (about
  // 28.4) and gives 0. The third row gives tps 50 as well and still expects 0, so kpa wins over
  // tps.
  const Case cases[] = {
      {{{"rpm", 9000}, {"kpa", 101.3}}, 100.0},  // kpa at the inputs' baro
      {{{"rpm", 9000}, {"kpa", 20}}, 0.0},       // below 28 % of it
      {{{"rpm", 9000}, {"kpa", 20}, {"tps", 50}}, 0.0},
      {{{"rpm", 9000}, {"tps", 50}}, 50.0},
      {{{"rpm", 9000}, {"tps", nullptr}, {"kpa", nullptr}}, 100.0},  // null is not given
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(ok("spark.estimate", c.args)["input"]["tps"].get<double>(), c.tps, 1e-9) << c.args;
  }
  const Json given = ok("spark.estimate", {{"rpm", 6000}, {"afr", 12.5}, {"iat", 40}, {"ect", 95}});
  EXPECT_EQ(given["input"]["afr"], 12.5);
  EXPECT_EQ(given["input"]["iat"], 40.0);
  EXPECT_EQ(given["input"]["ect"], 95.0);
  // Unlike the optional inputs above, rpm has to be given. An absent rpm is read as null and
  // refused with the type message.
  EXPECT_EQ(error("spark.estimate", {{"rpm", "9000"}}),
            "bad 'rpm': invalid type: string \"9000\", expected f64");
  EXPECT_EQ(error("spark.estimate"), "bad 'rpm': invalid type: null, expected f64");
}

TEST_F(SparkOps, SelectStoresTheChoicesFirst) {
  // The unknown preset is stored before it is looked up, so the refusal leaves "nope" behind: the
  // table then fails with the same sentence and the preset list reports it as selected.
  EXPECT_EQ(error("spark.select", {{"preset", "nope"}}), "No Spark preset 'nope'");
  EXPECT_EQ(error("spark.table"), "No Spark preset 'nope'");
  EXPECT_EQ(ok("spark.presets")["selected"], "nope");

  // The choice is seeded again on each pass, so every value has to clear it by itself. A number
  // clears it just as "auto", the empty text and null do.
  for (const Json& clears : {Json("auto"), Json(""), Json(5), Json(nullptr)}) {
    state.spark_preset = "zx10";
    ok("spark.select", {{"preset", clears}});
    EXPECT_FALSE(state.spark_preset) << clears;
  }
  // Safety is held to the range 0 to 10: 15 comes back as 10 here, and -3 comes back as 0 further
  // down.
  const Json picked = ok("spark.select", {{"preset", "zx10r16"}, {"safety", 15}});
  EXPECT_EQ(picked["preset"], "zx10r16");
  EXPECT_EQ(picked["input"]["safety"], 10.0);
  EXPECT_EQ(picked["input"]["cap_src"], 42.5);
  EXPECT_EQ(picked["key"], Json::parse(R"({"make":"Kawasaki","model":"ZX-10R",
                                          "year_from":2016,"year_to":2018})"));
  EXPECT_TRUE(picked["src_note"].is_string());
  EXPECT_EQ(ok("spark.select", {{"safety", -3}})["input"]["safety"], 0.0);
  // An array has no keys, so it counts as no arguments. Neither call touches the stored choices,
  // which is why the two replies are equal and the preset is still the one picked above.
  EXPECT_EQ(ok("spark.select", Json::object()), ok("spark.select", Json::array()));
  EXPECT_EQ(state.spark_preset, "zx10r16");

  const Json fuel = ok("spark.select", {{"fuel", "e85"}});
  EXPECT_EQ(fuel["fuel_source"], "Spark tab: e85");
  EXPECT_EQ(fuel["input"]["fuel_key"], "e85");
  // An empty fuel and a safety that is not a number both clear the stored choice instead of being
  // refused.
  ok("spark.select", {{"fuel", ""}, {"safety", "x"}});
  EXPECT_FALSE(state.spark_fuel);
  EXPECT_FALSE(state.spark_safety);
}

// An input of the wrong type and a fuel the table does not know answer one
// sentence and change nothing (spark choices, session format); "gas93", the
// reference fuel, is a key like the others.
TEST_F(SparkOps, WrongTypesAndUnknownFuelsAreRefused) {
  struct Case {
    const char* op;
    Json args;
    const char* sentence;
  };
  const char* const kNoKerosene =
      "No fuel 'kerosene'; choose one of gas93, e85, c85, e50, e98, gas89, gas91, race100, "
      "methanol, nitromethane";
  // The second spark.select row pairs a good preset and safety with a bad fuel: the fuel must be
  // checked before anything is stored. In the second estimate row a valid tps does not excuse a
  // bad kpa.
  const Case cases[] = {
      {"spark.estimate",
       {{"rpm", 9000}, {"tps", "40"}},
       "bad 'tps': invalid type: string \"40\", expected f64"},
      {"spark.estimate",
       {{"rpm", 9000}, {"tps", 40}, {"kpa", true}},
       "bad 'kpa': invalid type: boolean `true`, expected f64"},
      {"spark.estimate",
       {{"rpm", 9000}, {"afr", {12.5}}},
       "bad 'afr': invalid type: sequence, expected f64"},
      {"spark.estimate",
       {{"rpm", 9000}, {"iat", "hot"}},
       "bad 'iat': invalid type: string \"hot\", expected f64"},
      {"spark.estimate",
       {{"rpm", 9000}, {"ect", Json::object()}},
       "bad 'ect': invalid type: map, expected f64"},
      {"spark.select", {{"fuel", "kerosene"}}, kNoKerosene},
      {"spark.select", {{"preset", "zx10r16"}, {"safety", 4}, {"fuel", "kerosene"}}, kNoKerosene},
      {"spark.select",
       {{"fuel", "E85"}},
       "No fuel 'E85'; choose one of gas93, e85, c85, e50, e98, gas89, gas91, race100, methanol, "
       "nitromethane"},
      {"ignition.session_format",
       {{"v2", "yes"}},
       "bad 'v2': invalid type: string \"yes\", expected a boolean"},
      {"ignition.session_format",
       {{"v2", 1}},
       "bad 'v2': invalid type: integer `1`, expected a boolean"},
  };
  // These values differ from what the refused rows ask for (zx10r16, kerosene, 4), so even a
  // partly stored request would show up in the loop.
  state.spark_preset = "cbrrrr";
  state.spark_fuel = "e85";
  state.spark_safety = 2.0;
  state.pre_release_build = true;
  ok("ignition.session_format", {{"v2", true}});
  for (const Case& c : cases) {
    EXPECT_EQ(error(c.op, c.args), c.sentence) << c.op << " " << c.args;
    EXPECT_EQ(state.spark_preset, "cbrrrr") << c.args;
    EXPECT_EQ(state.spark_fuel, "e85") << c.args;
    EXPECT_EQ(state.spark_safety, 2.0) << c.args;
    EXPECT_EQ(state.session_format, 1) << c.args;
  }
  EXPECT_EQ(ok("spark.select", {{"fuel", "gas93"}})["fuel_source"], "Spark tab: gas93");
  EXPECT_EQ(ok("ignition.session_format", {{"v2", nullptr}})["session_format"], 1);
}

TEST_F(SparkOps, ThePickedBikesOctaneSetsTheFuel) {
  EXPECT_EQ(ok("spark.select")["fuel_source"],
            "default: 93 octane pump gas (no octane in the Garage bike)");
  // A picked bike without an octane reads the same as no picked bike.
  pick_bike_with_octane(std::nullopt, std::nullopt);
  EXPECT_EQ(ok("spark.select")["fuel_source"],
            "default: 93 octane pump gas (no octane in the Garage bike)");
  // With no source recorded the parentheses stay in the sentence and are empty.
  pick_bike_with_octane(93, std::nullopt);
  EXPECT_EQ(ok("spark.select")["fuel_source"], "Garage bike: octane 93 (), fuel model gas93");
  // 90.5 has no fuel of its own and takes the gas91 model, but the input keeps 90.5 as its octane.
  pick_bike_with_octane(90.5, "ext.loom.octane");
  const Json reply = ok("spark.select", {{"preset", "cbrrrr"}});
  EXPECT_EQ(reply["fuel_source"], "Garage bike: octane 90.5 (ext.loom.octane), fuel model gas91");
  EXPECT_EQ(reply["input"]["fuel_key"], "gas91");
  EXPECT_EQ(reply["input"]["octane"], 90.5);
}

TEST_F(SparkOps, TableAndPresets) {
  const Json table = ok("spark.table");
  EXPECT_EQ(table["preset"], "cbrrrrsm");
  EXPECT_EQ(table["rpm"].front(), 1500.0);
  EXPECT_EQ(table["rpm"].back(), 13500.0);
  EXPECT_EQ(table["tps"], Json::parse("[0.0,5.0,15.0,25.0,40.0,55.0,70.0,85.0,100.0]"));
  // Rows are rpm and columns are throttle. Both have nine entries, so the sizes alone would not
  // reveal a swapped grid; the single cell checked below does.
  ASSERT_EQ(table["grid"].size(), 9u);
  for (const Json& row : table["grid"]) EXPECT_EQ(row.size(), 9u);
  EXPECT_EQ(table["grid"][5][8]["rec"], 35.8);  // 9000 rpm at full throttle

  const Json presets = ok("spark.presets");
  EXPECT_EQ(presets["matched"], "cbrrrrsm");
  EXPECT_EQ(presets["selected"], nullptr);
  EXPECT_EQ(presets["presets"].size(), 27u);
  EXPECT_EQ(presets["presets"][26]["key"]["model"], "/ blank");

  // The match follows the bike's identity in the state. With no match and no stored choice, the
  // table has no preset to fall back on and asks for one.
  state.bike.model = "Fireblade";
  EXPECT_EQ(ok("spark.presets")["matched"], nullptr);
  EXPECT_EQ(error("spark.table"),
            "No Spark model preset for 2022 Honda Fireblade; pick one in M4 > Spark model");
}

}  // namespace
}  // namespace gearloom
