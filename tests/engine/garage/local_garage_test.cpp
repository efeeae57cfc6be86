// The local garage document: the writer's bytes and member order, and what
// the reader takes, drops and reports of a document of any shape.
#include "engine/garage/local_garage.h"

#include <string>

#include <gtest/gtest.h>

#include "engine/garage/edit_json.h"
#include "engine/garage/local_push.h"
#include "engine/garage/pending_edits.h"

namespace gearloom {
namespace {

// A Garage with something in every field.
GarageState full_garage() {
  GarageState garage;
  garage.bikes = {Json::parse(R"({"id": "b2", "make": "Honda", "updatedAt": 5,
                      "ext": {"ravolt": {"notes": "x"}}, "zeta": [1, 2.5, "é"]})"),
                  {{"id", "b1"}, {"model", "GSX-R1000"}}};
  garage.active = "b2";
  garage.pulled = true;
  garage.picked = "gl-a-1";
  garage.pending["b2"] = {{"bike", "redline", 14000}, {"loom", "fuelMix", nullptr}};
  garage.pending["b1"] = {};
  garage.local = {{{"id", "gl-a-1"}, {"make", "Suzuki"}, {"updatedAt", 9}}};
  garage.last_sync = Json{{"at", 7}, {"ok", true}, {"sent", 2}};
  return garage;
}

GarageState loaded(const std::string& text, DroppedEdits* dropped = nullptr) {
  GarageState garage = full_garage();
  Json document = Json::parse(text);
  EXPECT_TRUE(is_local_garage_document(document)) << text;
  DroppedEdits taken = take_local_garage(garage, std::move(document));
  if (dropped != nullptr) *dropped = taken;
  return garage;
}

const char* const kSchema = R"("schema": "corvantis-loom-garage-local/1")";

TEST(LocalGarage, TheWriterGivesOneCompactTextInMemberOrder) {
  const GarageState garage = full_garage();
  const std::string text = write_local_garage_text(garage);
  EXPECT_EQ(text, write_json(write_local_garage(garage)));
  EXPECT_EQ(text, write_local_garage_text(full_garage()));
  EXPECT_EQ(text,
            R"({"active":"b2","bikes":[{"ext":{"ravolt":{"notes":"x"}},"id":"b2","make":"Honda",)"
            R"("updatedAt":5,"zeta":[1,2.5,"é"]},{"id":"b1","model":"GSX-R1000"}],)"
            R"("last_sync":{"at":7,"ok":true,"sent":2},)"
            R"("local":[{"id":"gl-a-1","make":"Suzuki","updatedAt":9}],)"
            R"("pending":{"b1":[],"b2":[{"key":"redline","ns":"bike","value":14000},)"
            R"({"key":"fuelMix","ns":"loom","value":null}]},"picked":"gl-a-1","pulled":true,)"
            R"("schema":"corvantis-loom-garage-local/1"})");
  EXPECT_EQ(write_local_garage_text(GarageState{}),
            R"({"active":null,"bikes":[],"last_sync":null,"local":[],"pending":{},)"
            R"("picked":null,"pulled":false,"schema":"corvantis-loom-garage-local/1"})");
}

TEST(LocalGarage, ReadingWhatWasWrittenGivesTheSameBytes) {
  const GarageState garage = full_garage();
  const std::string text = write_local_garage_text(garage);
  GarageState again;
  const DroppedEdits dropped = take_local_garage(again, Json::parse(text));
  EXPECT_FALSE(dropped.any());
  again.picked = garage.picked;  // the pick is the caller's to restore
  EXPECT_EQ(write_local_garage_text(again), text);
  EXPECT_EQ(again.bikes, garage.bikes);
  EXPECT_EQ(write_edits(again.pending["b2"]), write_edits(garage.pending.at("b2")));
}

TEST(LocalGarage, OnlyTheExactSchemaIsAGarageFile) {
  for (const char* text : {"{}", "null", "[]", R"("corvantis-loom-garage-local/1")",
                           R"({"schema": "corvantis-loom-garage-local/2"})",
                           R"({"schema": "corvantis-loom-garage-local/1 "})",
                           R"({"schema": " corvantis-loom-garage-local/1"})", R"({"schema": 1})",
                           R"({"schema": ["corvantis-loom-garage-local/1"]})"}) {
    EXPECT_FALSE(is_local_garage_document(Json::parse(text))) << text;
  }
  EXPECT_TRUE(is_local_garage_document(Json::parse(std::string("{") + kSchema + "}")));
}

TEST(LocalGarage, MissingOrOtherMembersEmptyTheirFields) {
  const GarageState bare = loaded(std::string("{") + kSchema + "}");
  EXPECT_TRUE(bare.bikes.empty());
  EXPECT_TRUE(bare.local.empty());
  EXPECT_TRUE(bare.pending.empty());
  EXPECT_FALSE(bare.active || bare.pulled || bare.last_sync);

  DroppedEdits dropped;
  const GarageState odd = loaded(std::string("{") + kSchema + R"(, "active": "",
      "pulled": "true", "last_sync": false, "bikes": [{"id": 5}, {"name": "x"}, "y",
      {"id": "b9"}], "local": [{"name": "no id"}, 3, {"id": "gl-a-2"}], "pending": {}})",
                                 &dropped);
  EXPECT_EQ(odd.active, "");
  EXPECT_FALSE(odd.pulled);
  EXPECT_EQ(odd.last_sync, Json(false));
  ASSERT_EQ(odd.bikes.size(), 1u);
  EXPECT_EQ(odd.bikes[0]["id"], "b9");
  // A bike here that can never be named nor sent is left out and reported,
  // so that the caller keeps a copy of the file.
  EXPECT_EQ(odd.local, (std::vector<Json>{{{"id", "gl-a-2"}}}));
  EXPECT_EQ(dropped.local_unreadable, 2u);
  EXPECT_TRUE(dropped.any());

  const GarageState kinds = loaded(std::string("{") + kSchema +
                                   R"(, "active": 5, "bikes": {"id": "b1"}, "local": "x",
                                       "last_sync": null, "pulled": true})");
  EXPECT_FALSE(kinds.active);
  EXPECT_TRUE(kinds.bikes.empty() && kinds.local.empty());
  EXPECT_FALSE(kinds.last_sync);
  EXPECT_TRUE(kinds.pulled);
}

TEST(LocalGarage, AnUnreadablePendingListDropsThatBikesListOnly) {
  DroppedEdits dropped;
  const GarageState garage = loaded(std::string("{") + kSchema + R"(,
      "bikes": [{"id": "b1"}],
      "pending": {"b1": [{"ns": "bike", "key": "redline", "value": 14000}],
                  "gl-a-1": [["bike", "name", "Blue"]],
                  "bad": [{"ns": "bike"}], "worse": 5}})",
                                    &dropped);
  EXPECT_EQ(garage.pending.size(), 2u);
  EXPECT_EQ(garage.pending.at("b1").size(), 1u);
  EXPECT_EQ(garage.pending.at("gl-a-1")[0].value, "Blue");
  EXPECT_EQ(dropped.unreadable, (std::vector<std::string>{"bad", "worse"}));
  EXPECT_FALSE(dropped.pending_unreadable);
  EXPECT_EQ(dropped.refused, 0u);
  EXPECT_TRUE(dropped.any());
  EXPECT_EQ(dropped.words(),
            "the changes waiting to be sent for the bikes a bike the file does not list (id "
            "\u201cbad\u201d) and a bike the file does not list (id \u201cworse\u201d)");

  // Each bike whose list was set aside is named by the bike the file lists
  // under its id, a server bike's or one made here; a stamp no load takes
  // sets its list aside like any fault of the list.
  DroppedEdits named;
  loaded(std::string("{") + kSchema + R"(,
      "bikes": [{"id": "s1", "name": "Track"}], "local": [{"id": "gl-a-1", "make": "KTM", "model": "Duke"}],
      "pending": {"s1": [{"ns": "bike", "key": "redline", "value": 1, "made": 9007199254740993}],
                  "gl-a-1": [{"ns": "bike", "key": "name", "value": "x", "made": -1}]}})",
         &named);
  EXPECT_EQ(named.words(),
            "the changes waiting to be sent for the bikes \u201cKTM Duke\u201d (id "
            "\u201cgl-a-1\u201d) and \u201cTrack\u201d (id \u201cs1\u201d)");
  DroppedEdits one;
  loaded(std::string("{") + kSchema + R"(, "bikes": [{"id": "s1", "name": "Track"}],
      "pending": {"s1": [{"ns": "bike", "key": "redline", "value": 1, "made": "5"}]}})",
         &one);
  EXPECT_EQ(one.words(),
            "the changes waiting to be sent for the bike \u201cTrack\u201d (id \u201cs1\u201d)");

  // A list where the map should be holds nothing when empty; anything else
  // is reported.
  DroppedEdits empty_list;
  EXPECT_TRUE(
      loaded(std::string("{") + kSchema + R"(, "pending": []})", &empty_list).pending.empty());
  EXPECT_FALSE(empty_list.any());
  DroppedEdits other;
  EXPECT_TRUE(
      loaded(std::string("{") + kSchema + R"(, "pending": [["bike", "name", "x"]]})", &other)
          .pending.empty());
  EXPECT_TRUE(other.pending_unreadable);
}

TEST(LocalGarage, EditsTheMergeRefusesForTheirServerBikeAreDropped) {
  DroppedEdits dropped;
  // b1's extension data is already over 16 KB: no field of it is accepted.
  const std::string notes(17000, 'n');
  const GarageState garage = loaded(std::string("{") + kSchema + R"(,
      "bikes": [{"id": "b1"}, {"id": "b2", "ext": {"ravolt": {"notes": ")" +
                                        notes + R"("}}},
                {"id": "b1", "ext": {"ravolt": {"notes": ")" +
                                        notes + R"("}}}],
      "local": [{"id": "gl-a-1"}],
      "pending": {
        "b1": [{"ns": "bike", "key": "redline", "value": 99999},
               {"ns": "bike", "key": "name", "value": "Blue"},
               {"ns": "trellan", "key": "camHead", "value": null},
               {"ns": "ravolt", "key": "fuelMix", "value": 5},
               {"ns": "loom", "key": "nonsense", "value": 1},
               {"ns": "ravolt", "key": "engine.boreMm", "value": 81}],
        "b2": [{"ns": "bike", "key": "name", "value": "Red"},
               {"ns": "loom", "key": "fuelMix", "value": {"label": "E10"}}],
        "gl-a-1": [{"ns": "bike", "key": "redline", "value": 99999}],
        "gone": [{"ns": "bike", "key": "redline", "value": 99999}]}})",
                                    &dropped);
  auto keys = [&garage](const char* id) {
    std::vector<std::string> out;
    for (const Edit& edit : garage.pending.at(id)) out.push_back(edit.ns + ":" + edit.key);
    return out;
  };
  EXPECT_EQ(keys("b1"),
            (std::vector<std::string>{"bike:name", "ravolt:fuelMix", "ravolt:engine.boreMm"}));
  EXPECT_EQ(keys("b2"), (std::vector<std::string>{"loom:fuelMix"}));
  EXPECT_EQ(keys("gl-a-1"), (std::vector<std::string>{"bike:redline"}));
  EXPECT_EQ(keys("gone"), (std::vector<std::string>{"bike:redline"}));
  EXPECT_EQ(dropped.refused, 4u);
  EXPECT_TRUE(dropped.unreadable.empty());
}

// A removal waiting for its server bike is no field edit of it: it stays.
TEST(LocalGarage, ARemovalOfAServerBikeStays) {
  DroppedEdits dropped;
  const GarageState garage = loaded(std::string("{") + kSchema + R"(,
      "bikes": [{"id": "b1"}],
      "pending": {"b1": [{"ns": "bike", "key": "redline", "value": 99999},
                         {"ns": "bike", "key": "deleted", "value": true}]}})",
                                    &dropped);
  ASSERT_EQ(garage.pending.at("b1").size(), 1u);
  EXPECT_TRUE(is_removal_edit(garage.pending.at("b1")[0]));
  EXPECT_EQ(dropped.refused, 1u);
}

// The records of bikes of this PC whose write no answer has settled travel
// in their own member, each the copy its write sent, written only while
// there is one, and come back with no write on its way.
TEST(LocalGarage, UnsettledWritesTravelInTheirOwnMember) {
  GarageState garage = full_garage();
  garage.sending["gl-a-1"] = {2, Json{{"id", "gl-a-1"}, {"make", "Suzuki"}, {"updatedAt", 8}}};
  garage.sending["gl-a-9"] = {0, Json{{"id", "gl-a-9"}, {"model", "SV"}}};  // removed here since
  garage.pending["gl-a-9"] = {removal_edit()};
  const std::string text = write_local_garage_text(garage);
  EXPECT_EQ(text, write_json(write_local_garage(garage)));
  GarageState unrecorded = full_garage();
  unrecorded.pending["gl-a-9"] = {removal_edit()};
  const std::string members = write_local_garage_text(unrecorded);
  EXPECT_EQ(text, members.substr(0, members.size() - 1) +
                      R"(,"sending":{"gl-a-1":{"id":"gl-a-1","make":"Suzuki","updatedAt":8},)"
                      R"("gl-a-9":{"id":"gl-a-9","model":"SV"}}})");

  GarageState again;
  const DroppedEdits dropped = take_local_garage(again, Json::parse(text));
  EXPECT_FALSE(dropped.any());
  again.picked = garage.picked;
  EXPECT_EQ(write_local_garage_text(again), text);
  ASSERT_EQ(again.sending.size(), 2u);
  for (const auto& [id, bike] : again.sending) EXPECT_EQ(bike.writes, 0u) << id;

  // A record alone, with neither its bike nor a pending removal beside it,
  // stands for no removal: the load drops it, names the bike, and removes
  // nothing.
  GarageState alone = garage;
  alone.pending.erase("gl-a-9");
  GarageState without;
  const DroppedEdits lone = take_local_garage(without, Json::parse(write_local_garage_text(alone)));
  EXPECT_EQ(lone.records_without_bike, 1u);
  EXPECT_EQ(lone.words(),
            "the record of the bike \u201cSV\u201d (id \u201cgl-a-9\u201d) on its way to your "
            "Corvantis Garage, "
            "which is no longer on this PC and which you did not remove");
  EXPECT_EQ(without.sending.count("gl-a-9"), 0u);
  EXPECT_EQ(without.pending.count("gl-a-9"), 0u);
  EXPECT_EQ(without.sending.count("gl-a-1"), 1u);

  // A file without the member, as every file was before it: no record
  // stays, but a write still on its way keeps its count and its copy.
  GarageState older = garage;
  EXPECT_FALSE(take_local_garage(older, Json::parse(members)).any());
  ASSERT_EQ(older.sending.size(), 1u);
  EXPECT_EQ(older.sending.at("gl-a-1").writes, 2u);
  EXPECT_EQ(older.sending.at("gl-a-1").sent, garage.sending.at("gl-a-1").sent);
  EXPECT_EQ(older.local.size(), 1u);
}

// A file of the earlier version kept, for each bike on its way, the changes
// made since its write instead of the copy sent. It loads with nothing
// lost: once an answer shows the server holds the bikes, the same changes
// lie over the server's copies (a change of a bike here as the bike holds
// it, a removal here as its removal, the changes of a bike that had left
// this PC as its pending edits), and the file is then written in this
// version's form.
TEST(LocalGarage, AFileOfTheEarlierVersionLosesNoChangeOfABikeOnItsWay) {
  const Json mix = {{"components", {{{"id", "e85"}, {"amount", 1}}}},
                    {"result", {{"afr", 9.8}, {"ethVolPct", 85}}}};
  Json here = {{"id", "gl-a-1"}, {"make", "Suzuki"}, {"model", "SV"},
               {"name", "Blue"}, {"year", 2005},     {"ext", {{"loom", {{"fuelMix", mix}}}}}};
  GarageState garage;
  const DroppedEdits dropped = take_local_garage(garage, Json::parse(std::string("{") + kSchema +
                                                                     R"(,
      "local": [)" + here.dump() + R"(],
      "sending": {"gl-a-1": [{"ns": "bike", "key": "name", "value": "Blue"},
                           {"ns": "bike", "key": "redline", "value": null},
                           {"ns": "loom", "key": "fuelMix", "value": )" +
                                                                     mix.dump() + R"(}],
                  "gl-a-7": [{"ns": "bike", "key": "name", "value": "Seven"}],
                  "gl-a-8": [],
                  "gl-a-9": [{"ns": "bike", "key": "deleted", "value": true}]}})"));
  EXPECT_FALSE(dropped.any());
  EXPECT_EQ(garage.sending.size(), 2u);  // gl-a-1 and gl-a-9
  EXPECT_EQ(garage.pending.at("gl-a-7").at(0).value, "Seven");
  EXPECT_EQ(garage.pending.count("gl-a-8"), 0u);
  const std::string written = write_local_garage_text(garage);
  EXPECT_NE(written.find(R"("sending":{"gl-a-1":{)"), std::string::npos) << written;

  // The server's copies, as the writes sent them.
  const Json sent_1 = {{"id", "gl-a-1"}, {"make", "Suzuki"}, {"model", "SV"},
                       {"name", "Old"},  {"redline", 14000}, {"year", 2005}};
  const Json answer = {{"schema", "corvantis-garage-v1"},
                       {"bikes", {sent_1, {{"id", "gl-a-7"}}, {{"id", "gl-a-9"}}}}};
  const LocalPush push = begin_local_push(garage, 1000, answer);
  ASSERT_FALSE(push.done) << (push.done->ok() ? "nothing to send" : push.done->error());
  EXPECT_FALSE(push.held) << *push.held;
  ASSERT_EQ(push.body["bikes"].size(), 3u);
  const Json& one = push.body["bikes"][0];
  EXPECT_EQ(one["name"], "Blue");
  EXPECT_FALSE(one.contains("redline"));
  EXPECT_EQ(one["year"], 2005);
  EXPECT_EQ(one["ext"]["loom"]["fuelMix"], mix);
  EXPECT_EQ(push.body["bikes"][1]["name"], "Seven");
  EXPECT_EQ(push.body["bikes"][2]["deleted"], true);
}

// The held account's creates no answer has settled travel in their own
// member, by id, each with its blanked body, written only while there is
// one; a file without it loads with none.
TEST(LocalGarage, UnsettledCreatesTravelInTheirOwnMember) {
  const std::string body = R"({"active":"","bikes":[{"id":"","make":"KTM"}],"updatedAt":0})";
  GarageState garage = full_garage();
  garage.account = "id:1";
  garage.account_name = "A";
  const std::string members = write_local_garage_text(garage);
  garage.unsettled_creates[body] = {"gl-loyw3v28-i3v9"};
  const std::string text = write_local_garage_text(garage);
  EXPECT_EQ(text, write_json(write_local_garage(garage)));
  EXPECT_EQ(text, members.substr(0, members.size() - 1) + R"(,"unsettled_creates":{)" +
                      R"("gl-loyw3v28-i3v9":)" + body + "}}");

  GarageState again;
  EXPECT_FALSE(take_local_garage(again, Json::parse(text)).any());
  again.picked = garage.picked;
  EXPECT_EQ(write_local_garage_text(again), text);
  EXPECT_EQ(again.unsettled_creates, garage.unsettled_creates);

  EXPECT_FALSE(take_local_garage(again, Json::parse(members)).any());
  EXPECT_TRUE(again.unsettled_creates.empty());
}

// Each record is checked on its own: an id of another form or a body that is
// not a blanked create is dropped alone and reported; so is every record of
// a Garage without an owner, since a create is its account's.
TEST(LocalGarage, AnUnreadableCreateRecordDropsOnlyItself) {
  const std::string good = R"("gl-1-1": {"active": "", "bikes": [{"id": ""}], "updatedAt": 0})";
  const std::string owner = R"("account": {"id": "id:1", "name": "A"}, )";
  struct Case {
    const char* name;
    std::string members;
    std::size_t kept;
    std::size_t unreadable;
  };
  const Case cases[] = {
      {"good", owner + R"("unsettled_creates": {)" + good + "}", 1, 0},
      {"null", owner + R"("unsettled_creates": null)", 0, 0},
      {"not an object", owner + R"("unsettled_creates": ["gl-1-1"])", 0, 1},
      {"ids of another form",
       owner + R"("unsettled_creates": {)" + good +
           R"(, "b1": {"active": "", "bikes": [{"id": ""}], "updatedAt": 0},
               "gl-1-12345": {"active": "", "bikes": [{"id": ""}], "updatedAt": 0},
               "gl-1-A": {"active": "", "bikes": [{"id": ""}], "updatedAt": 0}})",
       1, 3},
      {"bodies that are no blanked create",
       owner + R"("unsettled_creates": {)" + good + R"(, "gl-1-2": "x",
           "gl-1-3": {"active": "gl-1-3", "bikes": [{"id": ""}], "updatedAt": 0},
           "gl-1-4": {"active": "", "bikes": [{"id": "gl-1-4"}], "updatedAt": 0},
           "gl-1-5": {"active": "", "bikes": [{"id": ""}], "updatedAt": 5},
           "gl-1-6": {"active": "", "bikes": [{"id": ""}, {"id": ""}], "updatedAt": 0},
           "gl-1-7": {"active": "", "bikes": [{"id": ""}], "updatedAt": 0.0},
           "gl-1-8": {"active": "", "bikes": [{"id": ""}], "updatedAt": 0, "x": 1}})",
       1, 7},
      {"a Garage without an owner", R"("unsettled_creates": {)" + good + "}", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DroppedEdits dropped;
    const GarageState garage =
        loaded("{" + c.members + ", " + std::string(kSchema) + "}", &dropped);
    EXPECT_EQ(garage.unsettled_creates.size(), c.kept);
    if (c.kept != 0) {
      EXPECT_EQ(garage.unsettled_creates.begin()->second, std::vector<std::string>{"gl-1-1"});
    }
    EXPECT_EQ(dropped.creates_unreadable, c.unreadable);
    EXPECT_EQ(dropped.any(), c.unreadable != 0);
  }
  // A waiting entry's records are read alike and counted with its lists.
  DroppedEdits dropped;
  const GarageState garage =
      loaded(std::string("{") + kSchema + ", " + owner +
                 R"("waiting": {"id:2": {"unsettled_creates": {)" + good + R"(, "gl-1-2": 5}}}})",
             &dropped);
  EXPECT_EQ(garage.waiting.at("id:2").unsettled_creates.size(), 1u);
  EXPECT_EQ(dropped.waiting_unreadable, 1u);
}

// Each bike made here and each unsettled create's id stands once among an
// account's (the held changes and a waiting entry of the held account
// itself are one account's): a later one is left out and reported, so the
// merge by id and the writer by id lose nothing unsaid. Another account's
// may hold the same id, and one body may be held under two ids.
TEST(LocalGarage, AnIdStandsOnceAmongAnAccountsBikesAndCreates) {
  const std::string body = R"({"active": "", "bikes": [{"id": ""}], "updatedAt": 0})";
  const std::string other =
      R"({"active": "", "bikes": [{"id": "", "make": "KTM"}], "updatedAt": 0})";
  DroppedEdits dropped;
  const GarageState garage =
      loaded(std::string("{") + kSchema + R"(, "account": {"id": "id:1", "name": "A"},
      "local": [{"id": "gl-a-1", "make": "Honda"}, {"id": "gl-a-1", "make": "KTM"}],
      "unsettled_creates": {"gl-1-1": )" +
                 body + R"(},
      "waiting": {
        "id:1": {"local": [{"id": "gl-a-1"}, {"id": "gl-a-2"}],
                 "unsettled_creates": {"gl-1-1": )" +
                 other + R"(, "gl-1-2": )" + body + R"(}},
        "id:2": {"local": [{"id": "gl-a-1"}], "unsettled_creates": {"gl-1-1": )" +
                 body + R"(}}}})",
             &dropped);
  EXPECT_EQ(garage.local, (std::vector<Json>{{{"id", "gl-a-1"}, {"make", "Honda"}}}));
  EXPECT_EQ(garage.waiting.at("id:1").local, (std::vector<Json>{{{"id", "gl-a-2"}}}));
  EXPECT_EQ(garage.waiting.at("id:2").local, (std::vector<Json>{{{"id", "gl-a-1"}}}));
  EXPECT_EQ(dropped.local_unreadable, 2u);
  const std::string key = write_json(Json::parse(body));
  EXPECT_EQ(garage.unsettled_creates, (UnsettledCreates{{key, {"gl-1-1"}}}));
  EXPECT_EQ(garage.waiting.at("id:1").unsettled_creates, (UnsettledCreates{{key, {"gl-1-2"}}}));
  EXPECT_EQ(garage.waiting.at("id:2").unsettled_creates, (UnsettledCreates{{key, {"gl-1-1"}}}));
  EXPECT_EQ(dropped.waiting_unreadable, 1u);

  // Two ids of one body are both written and read back.
  GarageState two = garage;
  two.unsettled_creates[key] = {"gl-1-3", "gl-1-1"};
  GarageState again;
  EXPECT_FALSE(take_local_garage(again, Json::parse(write_local_garage_text(two))).any());
  EXPECT_EQ(again.unsettled_creates.at(key), (std::vector<std::string>{"gl-1-1", "gl-1-3"}));
}

// An unsettled create's id that a bike made here of the same account
// holds (a bike that synced since, say) names that bike, never the create:
// a look-up under it would take the bike for the create. The record is set
// aside and reported; another account's bike under the id does not count.
TEST(LocalGarage, ACreateUnderTheIdOfABikeMadeHereIsSetAside) {
  const std::string body = R"({"active": "", "bikes": [{"id": ""}], "updatedAt": 0})";
  DroppedEdits dropped;
  const GarageState garage =
      loaded(std::string("{") + kSchema + R"(, "account": {"id": "id:1", "name": "A"},
      "local": [{"id": "gl-1-1"}],
      "unsettled_creates": {"gl-1-1": )" +
                 body + R"(, "gl-1-2": )" + body + R"(, "gl-1-5": )" + body + R"(},
      "waiting": {
        "id:1": {"local": [{"id": "gl-1-5"}]},
        "id:2": {"local": [{"id": "gl-1-2"}],
                 "unsettled_creates": {"gl-1-1": )" +
                 body + R"(, "gl-1-2": )" + body + R"(}}}})",
             &dropped);
  const std::string key = write_json(Json::parse(body));
  EXPECT_EQ(garage.unsettled_creates, (UnsettledCreates{{key, {"gl-1-2"}}}));
  EXPECT_EQ(dropped.creates_unreadable, 2u);
  EXPECT_EQ(garage.waiting.at("id:2").unsettled_creates, (UnsettledCreates{{key, {"gl-1-1"}}}));
  EXPECT_EQ(dropped.waiting_unreadable, 1u);
  EXPECT_TRUE(dropped.any());
}

// A "sending" record is read on its own, and only under the id of a bike
// made here: one under any other key (a server bike's id would stand for
// that bike's removal), or one that is neither a copy nor a list of
// changes, is dropped alone and counted, in the held account's changes and
// in another account's alike.
TEST(LocalGarage, ASendingRecordIsReadOnlyUnderTheIdOfABikeMadeHere) {
  const std::string records = R"({"gl-a-1": {"id": "gl-a-1", "name": "Blue"}, "gl-a-2": [],
      "gl-a-3": [{"ns": "bike"}], "gl-a-4": 5, "s1": {"id": "s1", "name": "Server"},
      "": {"id": ""}, "gl-1": {"id": "gl-1"}, "GL-A-1": [], "gl-a-1-": {"id": "x"},
      "12": [{"ns": "bike", "key": "deleted", "value": true}], "gl-é-1": {}})";
  const std::string held = std::string("{") + kSchema + R"(, "account": {"id": "id:1"},
      "bikes": [{"id": "s1"}], "sending": )" +
                           records + "}";
  const std::string waiting = std::string("{") + kSchema + R"(, "account": {"id": "id:2"},
      "waiting": {"id:1": {"name": "A", "sending": )" +
                              records + "}}}";
  for (const std::string& text : {held, waiting}) {
    SCOPED_TRACE(text == held ? "held" : "waiting");
    DroppedEdits dropped;
    const GarageState garage = loaded(text, &dropped);
    const auto& sending = text == held ? garage.sending : garage.waiting.at("id:1").sending;
    // No removal anywhere: gl-a-1's record, with neither its bike nor a
    // pending removal beside it, stands for none, and is dropped by name.
    EXPECT_TRUE(sending.empty());
    EXPECT_EQ(dropped.records_without_bike, 1u);
    const std::string record =
        "the record of the bike \u201cBlue\u201d (id \u201cgl-a-1\u201d) on its way to your "
        "Corvantis Garage, which is no longer on this PC and which you did not remove";
    if (text == held) {
      EXPECT_EQ(dropped.sending_unreadable, 9u);
      EXPECT_EQ(dropped.words(),
                "9 records of bikes on their way to your Corvantis Garage; " + record);
      EXPECT_TRUE(garage.pending.empty());
    } else {
      EXPECT_EQ(dropped.waiting_unreadable, 9u);
      EXPECT_EQ(dropped.words(), record + "; 9 parts of other accounts' changes");
      EXPECT_TRUE(garage.waiting.at("id:1").pending.empty());
    }
  }

  DroppedEdits none;
  EXPECT_TRUE(loaded(std::string("{") + kSchema + R"(, "sending": null})", &none).sending.empty());
  EXPECT_FALSE(none.any());
  EXPECT_EQ(none.words(), "");
  DroppedEdits other;
  EXPECT_TRUE(loaded(std::string("{") + kSchema + R"(, "sending": []})", &other).sending.empty());
  EXPECT_EQ(other.sending_unreadable, 1u);
  EXPECT_EQ(other.words(), "1 record of a bike on its way to your Corvantis Garage");
}

// A bike made here is read only under a local bike id, in the held
// account's changes and in another account's alike: under a server bike's
// id it would be sent in that bike's place, and under any other its
// records could never be read back. Each is left out and counted, and the
// words say so.
TEST(LocalGarage, ABikeMadeHereIsReadOnlyUnderALocalBikeId) {
  const std::string local = R"([{"id": "gl-a-1", "name": "Kept"}, {"id": "s1", "name": "EVIL-COPY"},
      {"id": "zzz"}, {"id": "GL-LOYW3V28-2"}, {"id": ""}, {"id": "gl-1"}, {"id": "gl-a-1-"},
      {"id": " gl-a-2"}, {"id": "gl-é-1"}, {"id": "gl-12345678901234-1"}])";
  const std::string held = std::string("{") + kSchema + R"(, "account": {"id": "id:1"},
      "bikes": [{"id": "s1", "name": "Server"}], "local": )" +
                           local + "}";
  const std::string waiting = std::string("{") + kSchema + R"(, "account": {"id": "id:2"},
      "waiting": {"id:1": {"name": "A", "local": )" +
                              local + "}}}";
  for (const std::string& text : {held, waiting}) {
    SCOPED_TRACE(text == held ? "held" : "waiting");
    DroppedEdits dropped;
    const GarageState garage = loaded(text, &dropped);
    const auto& bikes = text == held ? garage.local : garage.waiting.at("id:1").local;
    EXPECT_EQ(bikes, (std::vector<Json>{{{"id", "gl-a-1"}, {"name", "Kept"}}}));
    EXPECT_EQ(dropped.local_foreign, 9u);
    EXPECT_EQ(dropped.local_unreadable, 0u);
    std::string named = "the bikes \u201cEVIL-COPY\u201d (id \u201cs1\u201d)";
    const char* unnamed[] = {"zzz",         "GL-LOYW3V28-2",      "", "gl-1", "gl-a-1-", " gl-a-2",
                             "gl-\u00e9-1", "gl-12345678901234-1"};
    for (const char* id : unnamed) {
      named += std::string(id == unnamed[7] ? " and " : ", ") + "a bike without a name (id \u201c" +
               id + "\u201d)";
    }
    EXPECT_EQ(dropped.words(), named +
                                   ", listed as made on this PC under ids that are not ones "
                                   "Gearloom gives such bikes");
  }
  DroppedEdits one;
  loaded(std::string("{") + kSchema + R"(, "local": [{"id": "s1"}, {"id": "gl-a-1"}]})", &one);
  EXPECT_EQ(one.words(),
            "a bike without a name (id \u201cs1\u201d), listed as made on this PC under an id "
            "that is not one Gearloom gives such bikes");

  // Two bikes under one id: the second is named. Names and ids are shown
  // cleaned and cut as outside texts are, and past ten bikes of a kind the
  // rest are counted.
  Json bikes = Json::array({{{"id", "gl-a-1"}, {"name", "First"}},
                            {{"id", "gl-a-1"}, {"make", "KTM"}, {"model", "Duke"}}});
  for (int i = 0; i < 11; ++i) {
    bikes.push_back(
        {{"id", std::string(1, '\0') + std::string(10'000, 'x')}, {"name", "R\u202eC"}});
  }
  DroppedEdits many;
  loaded(std::string("{") + kSchema + R"(, "local": )" + write_json(bikes) + "}", &many);
  const std::string shown_id = "(id \u201c " + std::string(299, 'x') + "\u2026\u201d)";
  std::string foreign = "the bikes ";
  for (int i = 0; i < 10; ++i) foreign += (i == 0 ? "" : ", ") + ("\u201cRC\u201d " + shown_id);
  EXPECT_EQ(many.words(),
            "the bike \u201cKTM Duke\u201d (id \u201cgl-a-1\u201d), made on this PC without an "
            "id of its own; " +
                foreign +
                " and 1 more, listed as made on this PC under ids that are not ones Gearloom gives "
                "such bikes");
}

// Another account's changes are checked as the held account's are: what the
// field merge refuses is dropped and reported, tried on that account's bike
// made here, else on its own. The held account's server bikes are not that
// account's: a bike of the same id there (here one over the 16 KB limit,
// which refuses every field) decides nothing.
TEST(LocalGarage, OtherAccountsChangesTheMergeRefusesAreDropped) {
  const std::string over(17000, 'n');
  DroppedEdits dropped;
  const GarageState garage = loaded(std::string("{") + kSchema + R"(,
      "account": {"id": "id:2", "name": "B"},
      "bikes": [{"id": "s1", "ext": {"ravolt": {"notes": ")" +
                                        over + R"("}}}],
      "pending": {},
      "waiting": {"id:1": {"name": "A",
        "local": [{"id": "gl-a-1", "ext": {"ravolt": {"notes": ")" +
                                        over + R"("}}}],
        "pending": {"s1": [{"ns": "bike", "key": "year", "value": "not a year"},
                           {"ns": "bike", "key": "name", "value": "Blue"},
                           {"ns": "bike", "key": "redline", "value": 99999},
                           {"ns": "loom", "key": "fuelMix", "value": 5},
                           {"ns": "bike", "key": "deleted", "value": true}],
                    "gl-a-1": [{"ns": "bike", "key": "name", "value": "Red"}]}}}})",
                                    &dropped);
  const WaitingChanges& a = garage.waiting.at("id:1");
  auto keys = [](const std::vector<Edit>& edits) {
    std::vector<std::string> out;
    for (const Edit& edit : edits) out.push_back(edit.key + "=" + write_json(edit.value));
    return out;
  };
  EXPECT_EQ(keys(a.pending.at("s1")),
            (std::vector<std::string>{"name=\"Blue\"", "fuelMix=5", "deleted=true"}));
  EXPECT_TRUE(a.pending.at("gl-a-1").empty());  // tried on that account's bike made here
  EXPECT_EQ(dropped.refused, 3u);
  EXPECT_TRUE(dropped.any());
}

// A field has one waiting edit: a file whose list holds two edits of one
// field loads with the rider's latest act of it (the later stamp; of equal
// stamps the later in the list), so no sync sends the other after it.
TEST(LocalGarage, AFieldLoadsWithItsLatestWaitingEditOnly) {
  const struct {
    const char* second_made;
    Json kept;
  } cases[] = {{"100", 14000}, {"105", 14000}, {"95", 12000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second_made);
    const GarageState garage = loaded(std::string("{") + kSchema + R"(, "bikes": [{"id": "s1"}],
        "pending": {"s1": [{"ns": "bike", "key": "redline", "value": 12000, "made": 100},
                           {"ns": "bike", "key": "name", "value": "Track", "made": 101},
                           {"ns": "bike", "key": "redline", "value": 14000, "made": )" +
                                      c.second_made + "}]}}");
    ASSERT_EQ(garage.pending.at("s1").size(), 2u);
    std::vector<Json> redlines;
    for (const Edit& edit : garage.pending.at("s1")) {
      if (edit.key == "redline") redlines.push_back(edit.value);
    }
    EXPECT_EQ(redlines, std::vector<Json>{c.kept});
  }
}

// The file's line of versions: written after "last_sync" when there is one,
// and read only as a short text of letters, digits, "-" and "_" (anything
// else is the line without an identity, as a file of an earlier build).
TEST(LocalGarage, TheLineOfVersionsIsWrittenInPlaceAndReadOnlyWhenItFits) {
  GarageState garage;
  const std::string text = write_local_garage_text(garage, "Ab-_09");
  EXPECT_EQ(text,
            R"({"active":null,"bikes":[],"last_sync":null,"line":"Ab-_09","local":[],"pending":{},)"
            R"("picked":null,"pulled":false,"schema":"corvantis-loom-garage-local/1"})");
  EXPECT_EQ(text, write_json(write_local_garage(garage, "Ab-_09")));
  EXPECT_EQ(document_line(Json::parse(text)), "Ab-_09");
  for (const char* odd : {R"("")", R"("a b")", R"("é")", "5", "null", R"(["x"])"}) {
    EXPECT_EQ(document_line(Json::parse(std::string(R"({"line": )") + odd + "}")), "") << odd;
  }
  EXPECT_EQ(document_line(Json::parse(R"({"line": ")" + std::string(64, 'x') + R"("})")),
            std::string(64, 'x'));
  EXPECT_EQ(document_line(Json::parse(R"({"line": ")" + std::string(65, 'x') + R"("})")), "");
  EXPECT_EQ(document_line(Json::parse("{}")), "");
}

}  // namespace
}  // namespace gearloom
