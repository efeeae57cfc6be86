// The Garage operations that change bikes on this PC: field edits and fuel
// mixes on server and local bikes, bikes made and removed here, and the
// local garage document handed out and taken back in. The spec view they
// answer is checked elsewhere; here only its bike id and the state matter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/garage/local_id.h"
#include "engine/garage/pending_edits.h"
#include "tests/engine/engine_fixture.h"

namespace gearloom {
namespace {

constexpr std::int64_t kNow = 1'700'000'000'000;

class ApiGarageLocal : public testing::EngineTest {
 protected:
  void ingest(Json bikes) {
    ok("garage.remote_ingest",
       {{"garage", {{"schema", "corvantis-garage-v1"}, {"bikes", std::move(bikes)}}}});
  }

  // A server bike "b1" and a bike made on this PC, "gl-1-0".
  void two_bikes() {
    ingest(Json::array({{{"id", "b1"}, {"make", "Honda"}, {"updatedAt", 5000}}}));
    state.garage.local = {{{"id", "gl-1-0"}, {"make", "Suzuki"}, {"updatedAt", 70}}};
  }

  std::vector<std::string> pending_keys(const std::string& id) {
    std::vector<std::string> keys;
    for (const Edit& edit : state.garage.pending.at(id)) keys.push_back(edit.key);
    return keys;
  }

  Json local_new(Json args) {
    if (!args.contains("now_ms")) args["now_ms"] = kNow;
    return ok("garage.local_new", args);
  }

  std::string local_new_error(Json args) {
    if (!args.contains("now_ms")) args["now_ms"] = kNow;
    return error("garage.local_new", args);
  }

  Json mix(double afr) {
    return {{"components", {{{"id", "e85"}, {"amount", 1}}}},
            {"result", {{"afr", afr}, {"ethVolPct", 85}}}};
  }
};

TEST_F(ApiGarageLocal, SpecSetKeepsTheLatestEditPerFieldOfAServerBike) {
  two_bikes();
  const Json name_a = Json::array({{{"ns", "bike"}, {"key", "name"}, {"value", "A"}}});
  const Json redline = Json::array({{{"ns", "bike"}, {"key", "redline"}, {"value", 14000}}});
  const Json name_b = Json::array({{{"ns", "bike"}, {"key", "name"}, {"value", "B"}}});
  EXPECT_EQ(ok("garage.spec_set", {{"id", "b1"}, {"edits", name_a}})["id"], "b1");
  ok("garage.spec_set", {{"id", "b1"}, {"edits", redline}});
  ok("garage.spec_set", {{"id", "b1"}, {"edits", name_b}});
  EXPECT_EQ(pending_keys("b1"), (std::vector<std::string>{"redline", "name"}));
  EXPECT_EQ(state.garage.pending.at("b1")[1].value, "B");
  // The server's record stays as it came; the merged list shows the edits.
  EXPECT_FALSE(state.garage.bikes[0].contains("name"));
  EXPECT_EQ(ok("garage.remote_list")["bikes"][0]["name"], "B");

  // No edits: nothing is stamped, yet the bike has a list of its own.
  state.garage.pending.clear();
  ok("garage.spec_set", {{"id", "b1"}});
  EXPECT_TRUE(state.garage.pending.at("b1").empty());
}

TEST_F(ApiGarageLocal, SpecSetRewritesABikeMadeHere) {
  two_bikes();
  const Json edits = Json::array({{{"ns", "bike"}, {"key", "name"}, {"value", "Track"}}});
  ok("garage.spec_set", {{"id", "gl-1-0"}, {"edits", edits}});  // no now_ms: stamp 70 + 1
  EXPECT_EQ(state.garage.local[0]["name"], "Track");
  EXPECT_EQ(state.garage.local[0]["updatedAt"], 71);
  EXPECT_TRUE(state.garage.pending.empty());
  ok("garage.spec_set", {{"id", "gl-1-0"}, {"edits", edits}, {"now_ms", kNow}});
  EXPECT_EQ(state.garage.local[0]["updatedAt"], kNow);
  ok("garage.spec_set", {{"id", "gl-1-0"}, {"edits", edits}, {"now_ms", 3}});
  EXPECT_EQ(state.garage.local[0]["updatedAt"], kNow + 1);  // never back
}

TEST_F(ApiGarageLocal, SpecSetOnThePickedBikeLetsTheSparkModelFollowIt) {
  two_bikes();
  ok("garage.pick", {{"id", "b1"}});
  const Json edits = Json::array({{{"ns", "bike"}, {"key", "name"}, {"value", "Fast"}}});
  state.spark_preset = "cbr08";
  ok("garage.spec_set", {{"id", "gl-1-0"}, {"edits", edits}});
  EXPECT_EQ(state.spark_preset, "cbr08");
  ok("garage.spec_set", {{"edits", edits}});  // the picked bike stands in for the id
  EXPECT_FALSE(state.spark_preset);
  EXPECT_EQ(state.garage.picked_bike->name, "Fast");
}

TEST_F(ApiGarageLocal, RefusalsChangeNothing) {
  two_bikes();
  state.garage.pending["b1"] = {{"bike", "name", "Kept"}};
  state.garage.local.push_back(
      {{"id", "gl-big-0"}, {"ext", {{"ravolt", {{"notes", std::string(16300, 'n')}}}}}});
  const Json before = ok("garage.local_export");
  struct Case {
    const char* name;
    Json args;
    const char* error;
  };
  const Json brand = Json::array(
      {{{"ns", "ravolt"}, {"key", "engine.intake.brand"}, {"value", std::string(80, 'b')}}});
  const Case cases[] = {
      {"garage.spec_set", Json::object(), "Pick a bike first"},
      {"garage.spec_set", {{"id", 5}}, "Pick a bike first"},
      {"garage.spec_set",
       {{"id", "b1"}, {"edits", {{"ns", "bike"}}}},
       "edits: invalid type: map, expected a sequence"},
      {"garage.spec_set",
       {{"id", "b1"}, {"edits", Json::array({{{"ns", "bike"}}})}},
       "edits: missing field `key`"},
      {"garage.spec_set", {{"id", ""}}, "That bike isn't in your Garage or on this PC"},
      {"garage.spec_set",
       {{"id", "b1"}, {"edits", Json::array({Json::array({"bike", "redline", 99999})})}},
       "Redline: 99999 is out of range (3000 to 25000)"},
      {"garage.spec_set",
       {{"id", "gl-1-0"}, {"edits", Json::array({Json::array({"trellan", "camHead", nullptr})})}},
       "Trellan's own fields are edited in the Corvantis Trellan app (Gearloom only reads them)"},
      {"garage.spec_set",
       {{"id", "gl-big-0"}, {"edits", brand}},
       "This bike's extra data would be 16450 bytes; the Corvantis Garage keeps at most 16 KB "
       "per bike. Remove some dyno points or boost rows."},
      {"garage.fuelmix_save", {{"mix", nullptr}}, "Pick a bike first"},
      {"garage.fuelmix_save", {{"id", "b1"}, {"mix", "E85"}}, "Fuel mix: bad result"},
      {"garage.fuelmix_save", {{"id", "b9"}, {"mix", nullptr}}, "Bike not found"},
      {"garage.local_delete", {{"id", 1}}, "id missing"},
      {"garage.local_delete",
       {{"id", "b1"}},
       "Only bikes made on this PC and not yet in your Garage can be removed here. Remove "
       "Garage bikes in Trellan or Ravolt."},
      {"garage.local_import", {{"state", Json::object()}}, "Not a Gearloom garage file"},
      {"garage.local_import",
       {{"state", {{"schema", "corvantis-loom-garage-local/1 "}}}},
       "Not a Gearloom garage file"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error(c.name, c.args), c.error) << c.name << " " << c.args;
    EXPECT_EQ(ok("garage.local_export"), before) << c.name << " " << c.args;
  }
}

TEST_F(ApiGarageLocal, FuelMixesGoIntoTheLoomExtension) {
  two_bikes();
  // Clearing on a bike without a mix: a pending null for a server bike.
  EXPECT_EQ(ok("garage.fuelmix_save", {{"id", "b1"}, {"mix", nullptr}})["id"], "b1");
  ASSERT_EQ(state.garage.pending.at("b1").size(), 1u);
  EXPECT_EQ(state.garage.pending.at("b1")[0].value, nullptr);
  ok("garage.fuelmix_save", {{"id", "b1"}, {"mix", mix(9.8)}});
  ok("garage.fuelmix_save", {{"id", "b1"}, {"mix", mix(9.7)}});
  ASSERT_EQ(state.garage.pending.at("b1").size(), 1u);  // one fuel mix pending per bike
  EXPECT_EQ(state.garage.pending.at("b1")[0].value["result"]["afr"], 9.7);

  // A bike made here gets the clean record in place; clearing keeps the objects.
  ok("garage.fuelmix_save", {{"id", "gl-1-0"}, {"mix", mix(9.8)}});
  EXPECT_EQ(state.garage.local[0]["ext"]["loom"]["fuelMix"]["math"],
            "Corvantis Trellan fuelmix.js 1.3.114");
  ok("garage.fuelmix_save", {{"id", "gl-1-0"}});
  EXPECT_EQ(state.garage.local[0]["ext"], (Json{{"loom", Json::object()}}));

  // "ext" of another kind refuses; so does a loom extension that would pass 16 KB.
  state.garage.local[0]["ext"] = "text";
  EXPECT_EQ(error("garage.fuelmix_save", {{"id", "gl-1-0"}, {"mix", mix(9.8)}}), "bad ext");
  EXPECT_EQ(state.garage.local[0]["ext"], "text");
  state.garage.local[0]["ext"] = {{"loom", {{"notes", std::string(16300, 'n')}}}};
  EXPECT_NE(error("garage.fuelmix_save", {{"id", "gl-1-0"}, {"mix", mix(9.8)}})
                .find("Remove some dyno points"),
            std::string::npos);
  EXPECT_FALSE(state.garage.local[0]["ext"]["loom"].contains("fuelMix"));
  // A loom member of another kind is replaced by the record's object.
  state.garage.local[0]["ext"] = {{"loom", 3}};
  ok("garage.fuelmix_save", {{"id", "gl-1-0"}, {"mix", mix(9.8)}});
  EXPECT_TRUE(state.garage.local[0]["ext"]["loom"]["fuelMix"].is_object());
}

TEST_F(ApiGarageLocal, LocalNewReadsItsArgumentsAsThePageSendsThem) {
  struct Case {
    Json args;
    Json make;
    Json model;
    Json name;
    Json year;  // null: no "year" member
  };
  const std::string long_make(45, 'm');
  const Case cases[] = {
      {{{"make", "  Suzuki "}, {"model", "GSX-R1000"}},
       "Suzuki",
       "GSX-R1000",
       "GSX-R1000",
       nullptr},
      {{{"make", "Suzuki"}, {"model", " GSX-R1000 "}, {"name", " Track "}, {"year", 2021}},
       "Suzuki",
       "GSX-R1000",
       "Track",
       2021},
      {{{"make", "S"}, {"model", "M"}, {"name", "  "}, {"year", " 2021 "}}, "S", "M", "M", 2021},
      {{{"make", "S"}, {"model", "M"}, {"year", "+2021"}}, "S", "M", "M", 2021},
      {{{"make", "S"}, {"model", "M"}, {"year", "20x1"}}, "S", "M", "M", nullptr},
      {{{"make", "S"}, {"model", "M"}, {"year", "+-2021"}}, "S", "M", "M", nullptr},
      {{{"make", "S"}, {"model", "M"}, {"year", 2021.5}}, "S", "M", "M", nullptr},
      {{{"make", "S"}, {"model", "M"}, {"year", 2021.0}}, "S", "M", "M", nullptr},
      {{{"make", "S"}, {"model", "M"}, {"year", ""}}, "S", "M", "M", nullptr},
      {{{"make", long_make}, {"model", std::string(70, 'o')}, {"name", 5}},
       long_make.substr(0, 40),
       std::string(60, 'o'),
       std::string(60, 'o'),
       nullptr},
  };
  for (const Case& c : cases) {
    state = make_engine_state();
    const Json answer = local_new(c.args);
    ASSERT_EQ(state.garage.local.size(), 1u) << c.args;
    const Json& bike = state.garage.local[0];
    EXPECT_EQ(bike["make"], c.make) << c.args;
    EXPECT_EQ(bike["model"], c.model) << c.args;
    EXPECT_EQ(bike["name"], c.name) << c.args;
    EXPECT_EQ(bike.contains("year"), !c.year.is_null()) << c.args;
    if (!c.year.is_null()) {
      EXPECT_EQ(bike["year"], c.year) << c.args;
    }
    EXPECT_EQ(bike["drive"], "chain");
    EXPECT_EQ(bike["updatedAt"], kNow);
    EXPECT_EQ(answer["created"], bike["id"]);
    EXPECT_EQ(answer["mapping"]["picked"], bike["id"]);
    EXPECT_EQ(answer["garage"]["picked"], bike["id"]);
    EXPECT_EQ(answer["garage"]["bikes"][0]["local_only"], true);
  }
  EXPECT_EQ(state.bike.make, long_make.substr(0, 40));  // the new bike is the current one
}

TEST_F(ApiGarageLocal, LocalNewRefusals) {
  struct Case {
    Json args;
    const char* error;
  };
  const Case cases[] = {
      {{{"model", "M"}}, "Make is required"},
      {{{"make", " \t"}, {"model", "M"}}, "Make is required"},
      {{{"make", 5}, {"model", "M"}}, "Make is required"},
      {{{"make", "S"}, {"model", ""}}, "Model is required"},
      {{{"make", "S"}, {"model", "M"}, {"year", 1949}}, "Model year 1950 to 2100"},
      {{{"make", "S"}, {"model", "M"}, {"year", "2101"}}, "Model year 1950 to 2100"},
      {{{"make", "S"}, {"model", "M"}, {"year", "-2021"}}, "Model year 1950 to 2100"},
      {{{"make", "S\x01"}, {"model", "M"}}, "Make: no control characters"},
      {{{"make", "S"}, {"model", "M"}, {"name", "a\nb"}}, "Bike name: no control characters"},
      {{{"make", "S"}, {"model", "M"}, {"now_ms", 1.5}}, "now_ms missing"},
      {{{"make", "S"}, {"model", "M"}, {"now_ms", "1"}}, "now_ms missing"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(local_new_error(c.args), c.error) << c.args;
    EXPECT_TRUE(state.garage.local.empty());
    EXPECT_FALSE(state.garage.picked);
  }
}

TEST_F(ApiGarageLocal, LocalNewStopsAtTwentyBikesAndNeverReusesAnId) {
  Json server = Json::array();
  for (int i = 0; i < 17; ++i) server.push_back({{"id", "b" + std::to_string(i)}});
  ingest(server);
  // The merged list shows an entry of another kind as a bike too: 19 bikes.
  const std::string taken = new_local_bike_id(kNow, 7);
  state.garage.local = {{{"id", taken}}, Json("not a bike")};
  const Json made = local_new({{"make", "S"}, {"model", "M"}, {"salt", 7}});
  EXPECT_EQ(made["created"], new_local_bike_id(kNow, 8));
  EXPECT_EQ(made["garage"]["bikes"].size(), 20u);
  EXPECT_EQ(local_new_error({{"make", "S"}, {"model", "M"}}),
            "The Corvantis Garage holds 20 bikes");
  // The limit comes first, before any argument is read.
  EXPECT_EQ(error("garage.local_new"), "The Corvantis Garage holds 20 bikes");
  EXPECT_EQ(state.garage.local.size(), 3u);
}

TEST_F(ApiGarageLocal, LocalDeleteRemovesABikeMadeHereAndItsEdits) {
  two_bikes();
  state.garage.local.push_back({{"id", "gl-2-0"}});
  state.garage.local.push_back({{"id", "gl-1-0"}, {"copy", true}});
  state.garage.pending["gl-1-0"] = {{"bike", "name", "X"}};
  ok("garage.pick", {{"id", "gl-1-0"}});
  const Json list = ok("garage.local_delete", {{"id", "gl-1-0"}});
  EXPECT_EQ(list["picked"], nullptr);
  ASSERT_EQ(list["bikes"].size(), 2u);
  EXPECT_EQ(list["bikes"][1]["id"], "gl-2-0");
  EXPECT_EQ(state.garage.local, (std::vector<Json>{{{"id", "gl-2-0"}}}));
  // Its edits go; its removal waits, should a program have carried it
  // (no write did: it counts as no change).
  EXPECT_EQ(state.garage.pending.at("gl-1-0").size(), 1u);
  EXPECT_TRUE(removes_bike(state.garage.pending.at("gl-1-0")));
  EXPECT_EQ(list["unsynced"], 1);  // gl-2-0
  EXPECT_FALSE(state.garage.picked || state.garage.picked_bike || state.bike.remote_id);
  EXPECT_EQ(state.bike.make, "Suzuki");  // the current bike keeps what picking wrote

  ok("garage.pick", {{"id", "b1"}});
  ok("garage.local_delete", {{"id", "gl-2-0"}});
  EXPECT_EQ(state.garage.picked, "b1");
}

TEST_F(ApiGarageLocal, ExportAndImportGiveTheGarageBack) {
  two_bikes();
  state.garage.pending["b1"] = {{"bike", "name", "Blue"}, {"loom", "fuelMix", nullptr}};
  state.garage.last_sync = Json{{"at", 1}, {"ok", true}, {"sent", 0}};
  ok("garage.pick", {{"id", "gl-1-0"}});
  const Json exported = ok("garage.local_export");
  const Json list = ok("garage.remote_list");

  state = make_engine_state();
  EXPECT_EQ(ok("garage.local_import", {{"state", exported}}), list);
  EXPECT_EQ(ok("garage.local_export"), exported);
  EXPECT_EQ(state.garage.picked_bike->make, "Suzuki");
  EXPECT_EQ(state.bike.remote_id, "gl-1-0");

  // No document leaves the Garage as it is.
  EXPECT_EQ(ok("garage.local_import"), list);
  EXPECT_EQ(ok("garage.local_import", {{"state", nullptr}}), list);
}

TEST_F(ApiGarageLocal, AnImportedGarageWithoutThePickedBikeDropsThePick) {
  two_bikes();
  ok("garage.pick", {{"id", "b1"}});
  // The document names a pick it does not hold, and the bike picked now is
  // not in it either: nothing stays picked.
  Json document = ok("garage.local_export");
  document["bikes"] = Json::array({{{"id", "b2"}}});
  document["picked"] = "gone";
  EXPECT_EQ(ok("garage.local_import", {{"state", document}})["picked"], nullptr);
  EXPECT_FALSE(state.garage.picked || state.garage.picked_bike);

  // Without a pick of its own, the bike picked now stays picked while the
  // document holds it, read afresh from the document.
  ok("garage.pick", {{"id", "b2"}});
  document["picked"] = nullptr;
  document["bikes"] = Json::array({{{"id", "b2"}, {"make", "Ducati"}}});
  EXPECT_EQ(ok("garage.local_import", {{"state", document}})["picked"], "b2");
  EXPECT_EQ(state.garage.picked_bike->make, "Ducati");

  // A document holding only its schema empties the Garage and the pick.
  const Json emptied =
      ok("garage.local_import", {{"state", {{"schema", "corvantis-loom-garage-local/1"}}}});
  EXPECT_EQ(write_json(emptied),
            R"({"active":null,"bikes":[],"last_sync":null,"picked":null,"pulled":false,)"
            R"("unsynced":0})");
  EXPECT_FALSE(state.garage.picked_bike);
}

}  // namespace
}  // namespace gearloom
