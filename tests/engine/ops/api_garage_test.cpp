// The Garage operation table: its names, its own argument rules, picking a
// bike and the bike view, the server bodies, and what the picked bike means
// for the gear and spark operations.
#include <gtest/gtest.h>

#include <string>

#include "tests/engine/engine_fixture.h"

namespace gearloom {
namespace {

// A fixed clock in milliseconds, so the ids made from it can be written out below: in base 36 it
// is loyw3v28.
constexpr std::int64_t kPickNow = 1'700'000'000'000;

class ApiGarage : public testing::EngineTest {
 protected:
  // Takes a server answer holding these bikes.
  Json ingest(Json bikes) {
    return ok("garage.remote_ingest",
              {{"garage", {{"schema", "corvantis-garage-v1"}, {"bikes", std::move(bikes)}}}});
  }

  // The bike of the worked example: 2 gears, primary 1.5, sprockets 16/44,
  // a measured 1960 mm tire and octane 95 in the loom extension.
  static Json gearing_bike() {
    // The overall ratio is gear × primary × rear / front, so the first gear gives 2.6 × 1.5 × 44 /
    // 16 = 10.725. Tests that need a bike with a gap erase members from a copy.
    return Json::parse(R"({"id": "b1", "make": "Honda", "model": "CBR600RR", "year": 2009,
        "primary": 1.5, "gears": [2.6, 1.9], "front": 16, "rear": 44,
        "ext": {"loom": {"tireCircMm": 1960, "octane": 95, "ecuPartNumber": "38770-MFJ"}}})");
  }

  // Ten rows at about 6000 rpm and 66 km/h; `offset` makes another file.
  void import_ride(const std::string& name, bool with_speed = true, int offset = 0) {
    // 6000 to 6090 rpm at 66 km/h is about 91 to 92 rpm per km/h, close to the bike's first gear.
    // Without the speed column the log still imports, but its gears can't be estimated.
    std::string text = with_speed ? "Time,RPM,Vehicle Speed\n" : "Time,RPM\n";
    for (int i = 0; i < 10; ++i) {
      text +=
          fmt_num(i * 0.02) + "," + fmt_num(6000 + 10 * i + offset) + (with_speed ? ",66\n" : "\n");
    }
    ok("log.import", {{"name", name}, {"text", text}});
  }
};

TEST_F(ApiGarage, SpecSchemaAnswersTheWholeDocumentEveryTime) {
  const Json first = ok("garage.spec_schema");
  EXPECT_EQ(first["max_ext_bytes"], 16384);
  const Json& fields = first["fields"];
  EXPECT_EQ(fields["schema"], "corvantis-loom-garage-fields/1");
  ASSERT_EQ(fields["sections"].size(), 13u);
  EXPECT_EQ(fields["sections"][0]["id"], "bike");
  // The sum runs over the sections, so a field that is added, dropped or listed twice changes the
  // total even when the section count stays at 13.
  std::size_t count = 0;
  for (const Json& section : fields["sections"]) count += section["fields"].size();
  EXPECT_EQ(count, 172u);
  EXPECT_TRUE(fields.contains("sources"));
  // An argument the operation doesn't know is ignored, and a second call gives the same document.
  EXPECT_EQ(ok("garage.spec_schema", {{"ignored", 1}}), first);
}

TEST_F(ApiGarage, OtherNamesStayUnknown) {
  for (const char* name : {"garage.spec_schemas", "garage.Spec_schema", "garage.spec_gets"}) {
    EXPECT_EQ(error(name), std::string("Unknown command '") + name + "'");
  }
}

TEST_F(ApiGarage, NamesMatchExactly) {
  const char* names[] = {"garage.pick",         "garage.unpick",
                         "garage.mapping",      "garage.edit_body",
                         "garage.remote_list",  "garage.spec_schema",
                         "garage.create_body",  "garage.remote_ingest",
                         "garage.spec_get",     "garage.camhead_options",
                         "garage.spec_set",     "garage.local_new",
                         "garage.fuelmix_save", "garage.local_delete",
                         "garage.local_export", "garage.local_import",
                         "garage.bike"};
  for (const std::string name : names) {
    // Called without arguments, many of these operations refuse. Any answer but the
    // unknown-command error shows that the name was found.
    EXPECT_NE(call(name).error, "Unknown command '" + name + "'") << name;
    std::string changed = name;
    // Index 7 is the first letter after "garage.". For garage.pick the wrong names are
    // garage.qick, garage.Pick, the name with a space at its end, and garage.pic, so neither case
    // folding, trimming nor prefix matching may find an operation.
    changed[7] = static_cast<char>(changed[7] + 1);
    std::string upper = name;
    upper[7] = static_cast<char>(upper[7] - 'a' + 'A');
    for (const std::string& other : {changed, upper, name + " ", "garage." + name.substr(7, 3)}) {
      EXPECT_EQ(error(other), "Unknown command '" + other + "'");
    }
  }
}

TEST_F(ApiGarage, ArgumentsOfOtherKindsCountAsAbsent) {
  ingest(Json::array({gearing_bike()}));
  // This bike exists only on this PC. The edit_body case for l1 below is refused because that
  // operation looks only among the server's bikes.
  state.garage.local = {{{"id", "l1"}}};
  struct Case {
    const char* name;
    Json args;
    const char* error;
  };
  // No case may leave a bike picked: the edit_body case without an id expects the refusal that
  // comes only when nothing is picked. The id "b1 " shows that ids aren't trimmed, and
  // 9223372036854775808 is one more than a signed 64-bit clock can hold.
  const Case cases[] = {
      {"garage.pick", {{"id", 5}}, "id missing"},
      {"garage.pick", Json::object(), "id missing"},
      {"garage.pick", Json::array({"b1"}), "id missing"},
      {"garage.pick", {{"id", "b1 "}}, "That bike isn't in your Garage (pull it again)"},
      {"garage.edit_body", Json::object(), "Pick a Garage bike first"},
      {"garage.edit_body",
       {{"id", "b1"}, {"edits", {{"rear", "44"}}}},
       "edits: invalid type: string \"44\", expected f64"},
      {"garage.edit_body", {{"id", "b1"}, {"now_ms", 1.5}}, "now_ms missing"},
      {"garage.edit_body", {{"id", "b1"}, {"now_ms", 9223372036854775808ULL}}, "now_ms missing"},
      {"garage.edit_body",
       {{"id", "l1"}, {"now_ms", 5}},
       "That bike isn't in your Garage (pull it again)"},
      {"garage.create_body",
       {{"now_ms", kPickNow}},
       "bike: invalid type: null, expected struct NewBike"},
      {"garage.create_body", {{"bike", {{"make", "H"}, {"model", "X"}}}}, "now_ms missing"},
      {"garage.create_body",
       {{"bike", {{"make", " "}, {"model", "X"}}}, {"now_ms", kPickNow}},
       "Make and model are required"},
      {"garage.remote_ingest", Json::object(), "garage response missing"},
      {"garage.remote_ingest", Json("x"), "garage response missing"},
      {"garage.remote_ingest", {{"garage", nullptr}}, "Not a corvantis-garage-v1 response"},
  };
  for (const Case& c : cases) EXPECT_EQ(error(c.name, c.args), c.error) << c.name << c.args;
  // A negative clock is a clock; the picked bike stands in for a missing id.
  EXPECT_EQ(ok("garage.edit_body", {{"id", "b1"}, {"now_ms", -3}})["bikes"][0]["id"], "b1");
  ok("garage.pick", {{"id", "b1"}});
  // The id 7 is not text, so it counts as missing and the picked b1 is used. A text id that
  // matches no bike would be refused instead.
  EXPECT_EQ(ok("garage.edit_body", {{"id", 7}, {"now_ms", 5}})["bikes"][0]["id"], "b1");
}

TEST_F(ApiGarage, PickingMakesTheBikeCurrent) {
  EXPECT_EQ(write_json(ok("garage.mapping")),
            R"({"note":"Pick a Garage bike to use its gearing, tire and octane.","picked":null})");
  // b2 lacks exactly the members whose absence matters on a pick: the front sprocket for the
  // ratios, the octane for the fuel, and make, year and ECU number for the current bike.
  Json no_make = gearing_bike();
  no_make["id"] = "b2";
  no_make["make"] = "";
  no_make.erase("year");
  no_make.erase("front");
  no_make["ext"]["loom"].erase("ecuPartNumber");
  no_make["ext"]["loom"].erase("octane");
  ingest(Json::array({gearing_bike(), no_make}));
  // Both spark choices are set beforehand to show that picking treats them differently: the preset
  // is cleared, while the fuel stays and the view reports it as overridden.
  state.spark_preset = "cbr08";
  state.spark_fuel = "gas91";

  const Json view = ok("garage.pick", {{"id", "b1"}});
  EXPECT_EQ(view["picked"], "b1");
  EXPECT_EQ(view["overall_ratios"], Json::array({2.6 * 1.5 * 44 / 16, 1.9 * 1.5 * 44 / 16}));
  EXPECT_NEAR(view["overall_ratios"][0].get<double>(), 10.725, 1e-12);
  // At 1 km/h a 1960 mm tire turns 1000000 / 60 / 1960, about 8.503 times a minute. Times the
  // second gear's 7.8375 that is about 66.65 rpm.
  EXPECT_NEAR(view["expected_rpm_per_kmh"][1].get<double>(), 66.65, 0.005);
  // The octane keeps its own value of 95, while the fuel key names the fuel model chosen for it,
  // gas93.
  EXPECT_EQ(view["spark_fuel"],
            (Json{{"fuel_key", "gas93"}, {"octane", 95.0}, {"source", "ext.loom.octane"}}));
  EXPECT_EQ(view["spark_fuel_overridden"], true);
  EXPECT_EQ(view["spec"]["tire_circ_source"], "ext.loom.tireCircMm (measured)");
  EXPECT_EQ(view["gear_check"], Json::array());
  EXPECT_FALSE(state.spark_preset);
  EXPECT_EQ(state.spark_fuel, "gas91");
  EXPECT_EQ(ok("state")["cg_picked"], "b1");
  // Without arguments garage.set changes nothing and answers the current bike, so it serves here
  // to read back what picking wrote.
  EXPECT_EQ(ok("garage.set"), Json::parse(R"({"make": "Honda", "model": "CBR600RR", "year": 2009,
                "ecu_part_number": "38770-MFJ", "wrt_version": null, "log_box": null,
                "remote_id": "b1"})"));

  // The bike's make, model and year come together, none of the bike before
  // staying with them; a missing ECU text keeps what the record holds.
  const Json other = ok("garage.pick", {{"id", "b2"}});
  // With no front sprocket there is no overall ratio to work out, and with no octane no fuel to
  // suggest. The view answers null for both and the pick still succeeds.
  EXPECT_EQ(other["overall_ratios"], nullptr);
  EXPECT_EQ(other["spark_fuel"], nullptr);
  EXPECT_EQ(ok("garage.set"), Json::parse(R"({"make": "", "model": "CBR600RR", "year": null,
                "ecu_part_number": "38770-MFJ", "wrt_version": null, "log_box": null,
                "remote_id": "b2"})"));
  EXPECT_EQ(ok("state")["garage"], (Json{{"make", ""}, {"model", "CBR600RR"}, {"year", nullptr}}));
  EXPECT_EQ(error("garage.pick", {{"id", "b3"}}), "That bike isn't in your Garage (pull it again)");
  // The refused pick of b3 leaves the earlier pick in place.
  EXPECT_EQ(state.garage.picked, "b2");

  // A bike made on this PC is picked like a server bike.
  state.garage.local = {{{"id", "gl-1"}, {"make", "Yamaha"}}};
  EXPECT_EQ(ok("garage.pick", {{"id", "gl-1"}})["spec"]["make"], "Yamaha");
}

TEST_F(ApiGarage, ABikeIsReadWithoutPickingIt) {
  Json road = gearing_bike();
  road["id"] = "b2";
  // The year is text here, and the spec must still give the number 2021.
  road["year"] = "2021";
  road["front"] = 15;
  road["ext"]["loom"].erase("tireCircMm");
  ingest(Json::array({gearing_bike(), road}));
  ok("garage.pick", {{"id", "b1"}});

  const Json spec = ok("garage.bike", {{"id", "b2"}})["spec"];
  EXPECT_EQ(spec["id"], "b2");
  EXPECT_EQ(spec["year"], 2021);
  EXPECT_EQ(spec["front"], 15.0);
  EXPECT_EQ(spec["tire_circ_mm"], nullptr);
  // This comparison really picks b2, so b1 is picked again before the plain read whose lack of
  // effect is checked next.
  EXPECT_EQ(spec, ok("garage.pick", {{"id", "b2"}})["spec"]);  // as picking reads it
  ok("garage.pick", {{"id", "b1"}});
  ok("garage.bike", {{"id", "b2"}});
  EXPECT_EQ(state.garage.picked, "b1");
  EXPECT_EQ(state.bike.remote_id, "b1");

  EXPECT_EQ(error("garage.bike", {{"id", "b3"}}), "That bike isn't in your Garage (pull it again)");
  EXPECT_EQ(error("garage.bike"), "id missing");
}

TEST_F(ApiGarage, UnpickAndAnAnswerWithoutTheBike) {
  ok("garage.set", {{"make", "Kawasaki"}});
  // An id left behind with no bike picked: unpicking must clear it even then.
  state.bike.remote_id = "stale";
  const Json list = ok("garage.unpick");
  EXPECT_EQ(list, ok("garage.remote_list"));
  EXPECT_FALSE(state.bike.remote_id);

  ingest(Json::array({gearing_bike()}));
  ok("garage.pick", {{"id", "b1"}});
  // A new server answer replaces the list of bikes. b1 is no longer in it, so the pick goes, but
  // the current bike keeps the make, year and id that picking wrote.
  ingest(Json::array({{{"id", "b7"}}}));
  EXPECT_FALSE(state.garage.picked || state.garage.picked_bike);
  EXPECT_EQ(state.bike.make, "Honda");
  EXPECT_EQ(state.bike.year, 2009);
  EXPECT_EQ(state.bike.remote_id, "b1");  // only unpicking clears it
  ok("garage.unpick");
  EXPECT_FALSE(state.bike.remote_id);
  EXPECT_EQ(state.bike.model, "CBR600RR");
}

TEST_F(ApiGarage, TheViewChecksEveryLogAlone) {
  ingest(Json::array({gearing_bike()}));
  import_ride("nospeed.csv", false);
  import_ride("ride.csv");
  ok("garage.pick", {{"id", "b1"}});
  // The config is given by position, with the rider's own rpm per km/h for each gear last. The
  // call also stores it, and garage.mapping, which takes no config, then shows 91.21 as the
  // measured value.
  ok("gears.estimate", {{"config", Json::parse("[15, 250, 2500, 0.03, 0.01, [91.21, 66.65]]")}});
  const Json checks = ok("garage.mapping")["gear_check"];
  // The log without speed comes first and gets an error entry of its own, which must not keep the
  // second log from being checked.
  ASSERT_EQ(checks.size(), 2u);
  EXPECT_EQ(checks[0], (Json{{"error", "No vehicle speed channel, so gears can't be estimated"},
                             {"log", "nospeed.csv"}}));
  EXPECT_EQ(checks[1]["log"], "ride.csv");
  EXPECT_EQ(checks[1]["check"]["attribution"], "agree");
  EXPECT_EQ(checks[1]["check"]["rows"][0]["measured"], 91.21);
}

TEST_F(ApiGarage, GearsEstimateChecksThePickedBike) {
  ingest(Json::array({gearing_bike()}));
  import_ride("a.csv");
  // The offset of 5 rpm gives the second log different content from the first.
  import_ride("b.csv", true, 5);
  const Json config = Json::parse("[15, 250, 2500, 0.03, 0.01, [91.21, 66.65]]");
  // Without a picked bike there is no gearing to compare with, so the check is null although the
  // estimate itself runs.
  EXPECT_EQ(ok("gears.estimate", {{"config", config}})["logs"][0]["garage_check"], nullptr);
  ok("garage.pick", {{"id", "b1"}});
  // No config is passed, so the one stored by the call before is used. Its 91.21 against about
  // 91.20 from the bike's gearing differs by some 0.01 %, which the note rounds to 0.0 %.
  const Json reply = ok("gears.estimate");
  EXPECT_EQ(reply["garage_bike"], (Json{{"id", "b1"}, {"model", "CBR600RR"}, {"name", nullptr}}));
  EXPECT_EQ(reply["logs"][0]["garage_check"]["notes"],
            Json::array({"Log and garage gearing agree within 0.0 %."}));

  // Rider ratios pass unchecked: a 0 gives each log an error entry, and the
  // operation still answers every log with its estimate.
  const Json zero =
      ok("gears.estimate", {{"config", Json::parse("[15, 250, 2500, 0.03, 0.01, [0, 5]]")}});
  ASSERT_EQ(zero["logs"].size(), 2u);
  for (const Json& log : zero["logs"]) {
    EXPECT_EQ(log["garage_check"],
              (Json{{"error", "Gear ratios must be positive finite numbers for the gear check"}}));
    EXPECT_EQ(log["result"]["gears"].size(), 2u);
  }
  // The next call with usable ratios checks again.
  EXPECT_EQ(ok("gears.estimate", {{"config", config}})["logs"][1]["garage_check"]["attribution"],
            "agree");
}

TEST_F(ApiGarage, EditAndCreateBodiesLeaveTheStateAlone) {
  // The record's stamp of 5000 is later than the clock of 4000 used below. The edit must still get
  // a newer stamp, so it becomes 5000 + 1.
  ingest(Json::array({{{"id", "b1"}, {"updatedAt", 5000}, {"rear", 44}}}));
  const Json before = ok("garage.remote_list");
  // The edits are given by position, and the fourth place is the rear sprocket. The nulls leave
  // their fields alone, so none of them appears in the body.
  const Json edited =
      ok("garage.edit_body", {{"id", "b1"},
                              {"edits", Json::parse("[null, null, null, 45, null, null, "
                                                    "null, null, null, null, null]")},
                              {"now_ms", 4000}});
  EXPECT_EQ(write_json(edited), R"({"bikes":[{"id":"b1","rear":45.0,"updatedAt":5001}]})");

  const Json created = ok(
      "garage.create_body",
      {{"bike", {{"make", "Honda"}, {"model", "SP"}}}, {"now_ms", kPickNow}, {"salt", 123456789}});
  // The id is the clock in base 36 and then the last four base 36 digits of the salt: 123456789 is
  // 21i3v9, which leaves i3v9.
  EXPECT_EQ(created["id"], "gl-loyw3v28-i3v9");
  EXPECT_EQ(created["body"]["active"], "gl-loyw3v28-i3v9");
  EXPECT_EQ(created["body"]["bikes"][0]["id"], "gl-loyw3v28-i3v9");
  // Both operations only build a body to send. The new bike is not in the list, and b1 still has
  // its old sprocket and stamp.
  EXPECT_EQ(ok("garage.remote_list"), before);
  EXPECT_EQ(state.garage.bikes.size(), 1u);

  // A salt of another kind is 0; an id already in the Garage takes the next salt.
  EXPECT_EQ(ok("garage.create_body",
               {{"bike", {{"make", "H"}, {"model", "X"}}}, {"now_ms", 0}, {"salt", -1}})["id"],
            "gl-0-0");
  // Ids of bikes made on this PC count as taken too. The salt goes up by one to 123456790, and the
  // last digit from 9 to a.
  state.garage.local = {{{"id", "gl-loyw3v28-i3v9"}}};
  EXPECT_EQ(ok("garage.create_body", {{"bike", {{"make", "H"}, {"model", "X"}}},
                                      {"now_ms", kPickNow},
                                      {"salt", 123456789}})["id"],
            "gl-loyw3v28-i3va");
}

TEST_F(ApiGarage, UnknownMembersPassThroughEveryStep) {
  Json bike = gearing_bike();
  bike["paint"] = "candy red";
  bike["ext"]["ravolt"]["notes"] = {{"fork", "revalved"}, {"n", 95}};
  bike["ext"]["dovar"] = {{"fuel", {{"brand", "x"}}}};
  ingest(Json::array({bike}));
  EXPECT_EQ(state.garage.bikes[0], bike);
  // The number must come back out as 95 and not 95.0, since a member this program doesn't know has
  // to be written as it came.
  EXPECT_EQ(write_json(state.garage.bikes[0]["ext"]["ravolt"]["notes"]["n"]), "95");

  // A pending edit shows in the merged list, which also counts it. It is not written into the
  // server's record, as the last check of this test confirms.
  state.garage.pending["b1"] = {{"bike", "name", "Blue"}};
  ok("garage.pick", {{"id", "b1"}});
  const Json listed = ok("garage.remote_list")["bikes"][0];
  EXPECT_EQ(listed["name"], "Blue");
  EXPECT_EQ(listed["pending"], 1);

  // With no id the picked bike is edited. Its record has no stamp, so the small clock value 9 is
  // used as it is.
  const Json body = ok("garage.edit_body", {{"edits", {{"front", 15}}}, {"now_ms", 9}});
  Json expected = bike;
  expected["front"] = 15.0;
  expected["updatedAt"] = 9;
  // The body starts from the server's record, so the pending name Blue is not in it. Comparing the
  // written text also catches a change of number form, such as 15 for 15.0.
  EXPECT_EQ(write_json(body), write_json(Json{{"bikes", Json::array({expected})}}));
  EXPECT_EQ(state.garage.bikes[0], bike);
}

TEST_F(ApiGarage, SparkModelFollowsThePickedBike) {
  const Json hayabusa =
      Json::parse(R"({"id": "busa", "make": "Suzuki", "model": "Hayabusa GSX1300R",
      "year": 2010, "ext": {"loom": {"camHead": {"bike": "hayabusa-gen2",
      "grind": "ape:W-70-661-B-70-662"}}}})");
  // The same make, model and year as the record, set without picking, give the same preset. Any
  // difference in the estimates below then comes from the record's cam entry alone.
  ok("garage.set", {{"make", "Suzuki"}, {"model", "Hayabusa GSX1300R"}, {"year", 2010}});
  const Json stock = ok("spark.estimate", {{"rpm", 9000}});
  EXPECT_FALSE(stock["input"].contains("mods"));

  ingest(Json::array({hayabusa}));
  ok("garage.pick", {{"id", "busa"}});
  const Json picked = ok("spark.estimate", {{"rpm", 9000}});
  EXPECT_EQ(picked["preset"], stock["preset"]);
  ASSERT_TRUE(picked["input"].contains("mods"));
  // The grind named in the loom extension reaches the model as a cam retard, and that is what
  // moves the recommendation away from stock.
  EXPECT_EQ(picked["input"]["mods"]["cam_retard"], 1.0);
  EXPECT_NE(picked["out"]["rec"], stock["out"]["rec"]);

  ok("garage.unpick");
  // Unpicking leaves make, model and year in place, so the preset stays while the mods go, and the
  // whole answer must equal the stock one again.
  EXPECT_EQ(ok("spark.estimate", {{"rpm", 9000}}), stock);
}

TEST_F(ApiGarage, SparkFuelComesFromThePickedBikesRecord) {
  Json bike = gearing_bike();
  bike["model"] = "CBR1000RR-R SP";
  bike["year"] = 2022;
  ingest(Json::array({bike}));
  // A fuel mix saved on this PC and not yet sent: the merged record has it.
  state.garage.pending["b1"] = {{"loom", "fuelMix", Json::parse(R"({"label": "E85 blend",
          "result": {"ethVolPct": 85, "aki": 105, "afr": 9.8}})")}};
  ok("garage.pick", {{"id", "b1"}});
  // The mix takes precedence over the bike's own octane of 95. Its aki of 105 comes out as octane
  // 100.0, and its afr of 9.8 is the stoich value.
  EXPECT_EQ(ok("spark.select")["fuel_source"],
            "Garage bike: E85 blend (Fuel Mix trellan (saved for this bike)), octane 100.0, "
            "stoich 9.80:1, fuel model e85");
  ok("garage.unpick");
  // The current bike is still the same make and model, but the fuel came from the pick and falls
  // back to the default without it.
  EXPECT_EQ(ok("spark.select")["fuel_source"],
            "default: 93 octane pump gas (no octane in the Garage bike)");
}

}  // namespace
}  // namespace gearloom
