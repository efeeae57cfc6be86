// The bike spec view through "garage.spec_get", and the cam/head options
// through "garage.camhead_options": which bike they answer for, what the
// view makes of a bike's fields, and bikes whose members have other kinds.
#include "engine/ops/bike_setup_view.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/models/field_merge.h"
#include "tests/engine/engine_fixture.h"

namespace gearloom {
namespace {

// Each test feeds bike JSON to the engine's operations and compares the JSON that comes back.
// view_of covers the common case: it takes in a one-bike server response and asks for the view of
// that bike. Tests about several bikes, local bikes or pending edits fill the shared engine state
// themselves. The state lasts for the whole test, so bikes must be taken in before a request, and
// a pick must come before a request that names no bike. Expected texts are compared word for word,
// so a change of wording in the engine shows up here.
class BikeSpecView : public testing::EngineTest {
 protected:
  // Takes the bikes in through the operation for server answers instead of writing them into the
  // state, so the views are built from bikes as the garage holds them.
  void ingest(Json bikes) {
    ok("garage.remote_ingest",
       {{"garage", {{"schema", "corvantis-garage-v1"}, {"bikes", std::move(bikes)}}}});
  }

  // The view of a server bike with id "b" and these members.
  Json view_of(Json bike) {
    // The parameter is a copy, so the id stays out of the caller's bike, which some tests compare
    // with the view or pass to check_ext_size afterwards.
    bike["id"] = "b";
    ingest(Json::array({std::move(bike)}));
    return ok("garage.spec_get", {{"id", "b"}});
  }

  // The year is a Json and not an integer, so that a test can pass a float or null, which the view
  // treats differently from 2022.
  static Json sc82(Json year = 2022) {
    return {{"make", "Honda"}, {"model", "CBR1000RR-R SP"}, {"year", std::move(year)}};
  }

  static Json hayabusa(std::int64_t year) {
    return {{"make", "Suzuki"}, {"model", "Hayabusa GSX1300R"}, {"year", year}};
  }
};

// The baseline: a bike with no ext and no modifications has neutral effects, no warnings and no
// fuel guidance. The other tests change one thing from here.
TEST_F(BikeSpecView, PlainSc82MatchesTheProfileAndItsPreset) {
  const Json view = view_of(sc82());
  EXPECT_EQ(view["id"], "b");
  EXPECT_EQ(view["label"], "2022 Honda CBR1000RR-R SP");
  EXPECT_EQ(view["local_only"], false);
  EXPECT_EQ(view["pending"], Json::array());
  EXPECT_EQ(view["values"],
            (Json{{"bike:make", "Honda"}, {"bike:model", "CBR1000RR-R SP"}, {"bike:year", 2022}}));
  // A bike without ext counts as 0 bytes. The limit beside it is 16 * 1024 = 16384, the 16 KB of
  // the refusal message.
  EXPECT_EQ(view["ext_bytes"], 0);
  EXPECT_EQ(view["max_ext_bytes"], 16384);
  EXPECT_EQ(view["profile"]["matched"], true);
  // Read from the state, so a new profile version needs no edit here.
  EXPECT_EQ(view["profile"]["profile"], state.profile.profile_version);
  EXPECT_EQ(view["profile"]["warnings"], Json::array());
  EXPECT_EQ(view["fuel_guidance"], (Json{{"fuel_flow_ratio", nullptr},
                                         {"injectors", nullptr},
                                         {"lines", Json::array()},
                                         {"starting_trim_pct", 0.0}}));
  EXPECT_EQ(view["effects"]["ve_mul"], 1.0);
  EXPECT_EQ(view["effects"]["fuel"], nullptr);

  const Json& preview = view["spark_preview"];
  EXPECT_EQ(preview["preset"], "cbrrrrsm");
  EXPECT_EQ(preview["note"],
            "Wide-open-throttle Spark estimate, \u00b0 BTDC. Educational estimate: not a timing "
            "map; confirm with knock detection.");
  // An assertion, because the loop and the checks after it index four rows, and reading past the
  // end of a const array is undefined.
  ASSERT_EQ(preview["rows"].size(), 4u);
  const int rpms[] = {6000, 9000, 11000, 13000};
  for (std::size_t i = 0; i < 4; ++i) {
    const Json& row = preview["rows"][i];
    EXPECT_EQ(row["rpm"], rpms[i]);
    // With nothing fitted, both columns must agree at each rpm and the retard must be zero; a
    // difference would mean that the preview invents a modification.
    EXPECT_EQ(row["without_mods"], row["with_mods"]) << rpms[i];
    EXPECT_EQ(row["mods_retard"], 0.0);
    EXPECT_EQ(row["held"], false);
  }
  // The spark model's worked example of this preset.
  EXPECT_EQ(preview["rows"][1]["with_mods"], 35.8);
  EXPECT_EQ(preview["rows"][3]["with_mods"], 36.8);
}

TEST_F(BikeSpecView, YearsAndThePresentNullPreview) {
  // The profile match and the preview are decided separately, so each case states both. A float
  // year still matches the profile but gets no preview, while the last case gets a preview without
  // a profile.
  const struct {
    const char* name;
    Json bike;
    const char* label;
    bool matched;
    bool preview;
  } cases[] = {
      {"2019: no profile, no preset", sc82(2019), "2019 Honda CBR1000RR-R SP", false, false},
      {"a float year is no integer year", sc82(2022.0), "2022.0 Honda CBR1000RR-R SP", true, false},
      {"no year",
       {{"make", "Honda"}, {"model", "CBR1000RR-R SP"}},
       "Honda CBR1000RR-R SP",
       true,
       false},
      {"a null year", sc82(nullptr), "Honda CBR1000RR-R SP", true, false},
      {"an engine without a model year in its preset",
       {{"make", "Ducati"}, {"model", "Panigale V4"}, {"year", 2021}},
       "2021 Ducati Panigale V4",
       false,
       true},
  };
  for (const auto& c : cases) {
    const Json view = view_of(c.bike);
    EXPECT_EQ(view["label"], c.label) << c.name;
    EXPECT_EQ(view["profile"]["matched"], c.matched) << c.name;
    // Checked before the member is read: the view must carry spark_preview even when there is none
    // to show, as null and not as a missing member.
    ASSERT_TRUE(view.contains("spark_preview")) << c.name;
    EXPECT_EQ(view["spark_preview"].is_object(), c.preview) << c.name;
    if (!c.preview) {
      EXPECT_TRUE(view["spark_preview"].is_null()) << c.name;
    }
  }
  EXPECT_EQ(view_of(sc82(2019))["profile"]["warnings"],
            Json::array({"No table profile for 2019 Honda CBR1000RR-R SP yet: only the SC82 "
                         "(2020+ CBR1000RR-R) profile ships. Tables still paste, and shapes are "
                         "learned from your first paste."}));
  // Looks at the written text too, since a client reads that and must find the null there.
  EXPECT_NE(write_json(view_of(sc82(2019))).find(R"("spark_preview":null)"), std::string::npos);
}

TEST_F(BikeSpecView, DisplacementNotes) {
  const struct {
    double cc;
    Json notes;
  } cases[] = {
      {998, Json::array()},
      {1100, Json::array({"1100 cc (stock 1000): the profile's axes still apply; expect larger "
                          "fuel corrections in the first logs."})},
  };
  for (const auto& c : cases) {
    Json bike = sc82();
    // Indexing a missing member creates it, so this one line builds the nested objects down to the
    // displacement.
    bike["ext"]["ravolt"]["engine"]["displacementCc"] = c.cc;
    // 998 cc is close enough to the stock 1000 to give no note, while 1100 cc gives one but keeps
    // the profile.
    const Json view = view_of(bike);
    EXPECT_EQ(view["profile"]["notes"], c.notes) << c.cc;
    EXPECT_EQ(view["values"]["ravolt:engine.displacementCc"], c.cc);
  }
}

TEST_F(BikeSpecView, MethanolNeedsAboutTwiceTheFuel) {
  Json bike = sc82();
  bike["ext"]["ravolt"]["engine"]["fuel"]["type"] = "methanol";
  const Json view = view_of(bike);
  EXPECT_EQ(view["effects"]["fuel"]["key"], "methanol");
  EXPECT_EQ(view["effects"]["fuel"]["stoich"], 6.45);
  // The ratio compares stoichiometric values: 14.13 / 6.45 is about 2.19, so 2.19 times the fuel,
  // which the first line below words as 119% more. The tolerance allows for rounding in the
  // division.
  EXPECT_NEAR(view["fuel_guidance"]["fuel_flow_ratio"].get<double>(), 14.13 / 6.45, 1e-12);
  EXPECT_EQ(view["fuel_guidance"]["lines"],
            Json::array({"Fuel change: about 119% more fuel by volume than the fuel the map was "
                         "tuned on (same lambda).",
                         "Your wideband reads gasoline-scale AFR: keep AFR targets on the 14.7 "
                         "scale (lambda \u00d7 14.7). This fuel's own stoich is 6.45:1."}));
}

TEST_F(BikeSpecView, CatalogueGrindAndOctaneReachThePreview) {
  Json picked = hayabusa(2005);
  picked["ext"]["loom"]["camHead"] = {
      {"bike", "hayabusa-gen1"}, {"grind", "webcam:70-951-70-952"}, {"at", 5}};
  const Json view = view_of(picked);
  EXPECT_EQ(view["spark_preview"]["preset"], "busa99");
  // The one degree of cam margin named in the note is the number that must come back as
  // mods_retard in each preview row below.
  EXPECT_EQ(view["effects"]["cam_retard"], 1.0);
  EXPECT_EQ(view["effects"]["notes"][0],
            "Catalog cams Web Cam 70-951 ; 70-952: lift +0.34 mm in / +0.42 mm ex vs stock \u2192 "
            "+1.1% VE (capped at 5%), plus a 1\u00b0 cam margin.");
  // The pick is shown whole, as one value under its namespace and key, and is not split into its
  // members.
  EXPECT_EQ(view["values"]["loom:camHead"], picked["ext"]["loom"]["camHead"]);
  for (const Json& row : view["spark_preview"]["rows"]) {
    EXPECT_EQ(row["mods_retard"], 1.0);
    EXPECT_LT(row["with_mods"].get<double>(), row["without_mods"].get<double>());
  }

  // The bike's octane sets the preset engine's fuel, with and without mods.
  Json low_octane = sc82();
  // Octane is a member of the bike itself, not of ext, and it is no modification: it lowers both
  // columns alike, so they still agree in the 9000 rpm row compared here.
  low_octane["octane"] = 89;
  const Json plain = view_of(sc82())["spark_preview"]["rows"][1];
  const Json low = view_of(low_octane)["spark_preview"]["rows"][1];
  EXPECT_LT(low["without_mods"].get<double>(), plain["without_mods"].get<double>());
  EXPECT_EQ(low["without_mods"], low["with_mods"]);
}

TEST_F(BikeSpecView, ExtBytesAreTheBytesTheLimitCounts) {
  // Floats, escapes and non-ASCII text: the count is that of the engine's writer.
  Json bike = sc82();
  bike["ext"]["loom"]["dyno"] = Json::array();
  // Each point takes at least 34 bytes, so 700 of them pass 23,000 bytes, well over the 16384
  // limit, and check_ext_size has to refuse. Products such as 0.1 * 3 also have long decimal
  // forms, which a different number writer could count differently.
  for (int i = 0; i < 700; ++i) {
    bike["ext"]["loom"]["dyno"].push_back(
        {{"rpm", 1000.0 + i}, {"hp", 0.1 * i}, {"n", "\u00b0\t"}});
  }
  const Json view = view_of(bike);
  // The refusal quotes its own byte count, so comparing its message with the view's ext_bytes
  // proves that both count the same way.
  const std::optional<Error> refusal = check_ext_size(bike);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->message,
            "This bike's extra data would be " + write_json(view["ext_bytes"]) +
                " bytes; the Corvantis Garage keeps at most 16 KB per bike. Remove some dyno "
                "points or boost rows.");
  // An ext that is plain text is counted as written JSON: three letters and two quotes make 5.
  EXPECT_EQ(view_of({{"ext", "abc"}})["ext_bytes"], 5);
}

TEST_F(BikeSpecView, MembersOfOtherKindsAreShownNeverRefused) {
  const Json view = view_of(Json::parse(R"({"make": 7, "model": null, "year": "2022",
      "redline": "high", "ext": {"loom": 5, "ravolt": {"engine": [1, 2]},
      "trellan": {"camHead": "old pick"}}})"));
  // The number as make and the null model are left out of the label, and the text year appears as
  // JSON, quotes included.
  EXPECT_EQ(view["label"], R"("2022")");
  // The null model and the ext members that are not objects where objects are expected give no
  // entry; the rest are passed on with the kinds they have.
  EXPECT_EQ(view["values"], (Json{{"bike:make", 7},
                                  {"bike:year", "2022"},
                                  {"bike:redline", "high"},
                                  {"trellan:camHead", "old pick"}}));
  EXPECT_EQ(view["profile"]["matched"], false);
  EXPECT_TRUE(view["spark_preview"].is_null());
}

TEST_F(BikeSpecView, LocalBikesAndPendingEdits) {
  Json server_bike = sc82();
  server_bike["id"] = "srv";
  ingest(Json::array({server_bike}));
  // Written straight into the state, keyed by bike id, each edit as namespace, key and value.
  state.garage.pending["srv"] = {{"bike", "name", "Blue"}, {"loom", "chamber", "tumble"}};
  state.garage.local = {{{"id", "gl-1"}, {"make", "Yamaha"}, {"model", "YZF-R1"}}};

  const Json server = ok("garage.spec_get", {{"id", "srv"}});
  EXPECT_EQ(server["local_only"], false);
  EXPECT_EQ(server["pending"], Json::parse(R"([{"key": "name", "ns": "bike", "value": "Blue"},
                            {"key": "chamber", "ns": "loom", "value": "tumble"}])"));
  // The view works on the bike with its pending edits applied.
  EXPECT_EQ(server["values"]["bike:name"], "Blue");
  // Shows that the effects, too, are worked out from the merged bike and not from the server's
  // copy.
  EXPECT_EQ(server["effects"]["chamber"], "tumble");

  const Json local = ok("garage.spec_get", {{"id", "gl-1"}});
  EXPECT_EQ(local["local_only"], true);
  EXPECT_EQ(local["pending"], Json::array());
  EXPECT_EQ(local["label"], "Yamaha YZF-R1");
}

TEST_F(BikeSpecView, WhichBikeIsShown) {
  // Nothing has been picked yet, so a missing id and an id that is not a text both end in the same
  // request to pick.
  EXPECT_EQ(error("garage.spec_get"), "Pick a bike first");
  EXPECT_EQ(error("garage.spec_get", {{"id", 5}}), "Pick a bike first");
  ingest(Json::array({{{"id", "b1"}, {"make", "Honda"}}, {{"id", "b2"}, {"make", "Suzuki"}}}));
  ok("garage.pick", {{"id", "b2"}});
  // An id counts only when it is a text inside an object; otherwise the picked bike b2 answers. A
  // text id is matched exactly, so the trailing space in "b1 " is not trimmed and finds nothing.
  const struct {
    Json args;
    const char* id;  // the bike shown, or null with the error
    const char* error;
  } cases[] = {
      {Json::object(), "b2", nullptr},
      {{{"id", 5}}, "b2", nullptr},
      {Json::array({"b1"}), "b2", nullptr},
      {{{"id", "b1"}}, "b1", nullptr},
      {{{"id", ""}}, nullptr, "That bike isn't in your Garage or on this PC"},
      {{{"id", "b1 "}}, nullptr, "That bike isn't in your Garage or on this PC"},
  };
  for (const auto& c : cases) {
    if (c.id != nullptr) {
      EXPECT_EQ(ok("garage.spec_get", c.args)["id"], c.id) << c.args;
    } else {
      EXPECT_EQ(error("garage.spec_get", c.args), c.error) << c.args;
    }
  }
  // Called directly, the function gives the same message as the operation.
  EXPECT_EQ(bike_spec_view(state, "nope").error(), "That bike isn't in your Garage or on this PC");
}

TEST_F(BikeSpecView, CamheadOptionsForTheBike) {
  EXPECT_EQ(error("garage.camhead_options"), "Pick a bike first");
  // The year 0 is only a filler: it is erased here, and replaced by a float for the next bike.
  Json no_year = hayabusa(0);
  no_year.erase("year");
  no_year["id"] = "any";
  Json float_year = hayabusa(0);
  float_year["year"] = 2005.0;
  float_year["id"] = "float";
  Json busa25 = hayabusa(2025);
  busa25["id"] = "busa25";
  Json busa21 = hayabusa(2021);
  busa21["id"] = "busa21";
  Json busa05 = hayabusa(2005);
  busa05["id"] = "busa05";
  busa05["make"] = 12;  // not a text: any make
  ingest(Json::array({no_year, float_year, busa25, busa21, busa05}));
  ok("garage.pick", {{"id", "busa25"}});

  // The no-match answer is compared whole, so it may hold nothing besides the null bike and the
  // note.
  const Json no_match = {
      {"bike", nullptr},
      {"note",
       "No cam/head catalog entry for this bike (needs make, model and model year matching the "
       "Trellan / Ravolt / Sendaro list)."}};
  // A bike is answered only when exactly one catalogue entry fits. Without a year three fit, and
  // 2021 fits none, so both get the note instead of a guess. An id of 7 is no text and falls back
  // to the picked bike.
  const struct {
    Json args;
    Json bike;  // the catalogue bike answered, null for the no-match answer
    const char* error;
  } cases[] = {
      {{{"id", "nope"}}, nullptr, "Bike not found"}, {{{"id", ""}}, nullptr, "Bike not found"},
      {{{"id", "any"}}, nullptr, nullptr},    // three Hayabusa generations
      {{{"id", "float"}}, nullptr, nullptr},  // a float year is no year
      {{{"id", "busa21"}}, nullptr, nullptr},        {{{"id", "busa05"}}, "hayabusa-gen1", nullptr},
      {{{"id", 7}}, "hayabusa-gen3", nullptr},       {Json::object(), "hayabusa-gen3", nullptr},
  };
  for (const auto& c : cases) {
    if (c.error != nullptr) {
      EXPECT_EQ(error("garage.camhead_options", c.args), c.error) << c.args;
      continue;
    }
    const Json options = ok("garage.camhead_options", c.args);
    if (c.bike.is_null()) {
      EXPECT_EQ(options, no_match) << c.args;
    } else {
      EXPECT_EQ(options["bike"], c.bike) << c.args;
    }
  }
  const Json gen3 = ok("garage.camhead_options");
  // The 2025 bike belongs to the third generation, but grinds listed for 2022 to 2024 only are set
  // apart with the reason.
  EXPECT_EQ(gen3["hidden"].size(), 3u);
  EXPECT_EQ(gen3["hidden"][0]["why"], "vendor lists 2022\u20132024, your bike is 2025");
  ASSERT_EQ(gen3["grinds"].size(), 3u);
  // Skeleton grinds keep the label their few members make.
  EXPECT_EQ(gen3["grinds"][1], (Json{{"fit", "partial"},
                                     {"id", "webcam:72-191~2"},
                                     {"label", "Web Cam  \u00b7 lift \u2013/\u2013 mm"}}));
}

}  // namespace
}  // namespace gearloom
