// Taking the server's Garage answer into a Garage state built here.
#include "engine/garage/garage_response.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "engine/garage/bike_read.h"
#include "engine/garage/garage_list.h"
#include "engine/garage/pending_edits.h"

namespace gearloom {
namespace {

Json response(Json bikes, Json active = nullptr) {
  Json out = {{"schema", "corvantis-garage-v1"}, {"bikes", std::move(bikes)}};
  if (!active.is_null()) out["active"] = std::move(active);
  return out;
}

TEST(IngestGarageResponse, KeepsObjectsWithATextIdThatAreNotDeleted) {
  GarageState garage;
  const Json bikes = Json::parse(R"([{"id": "a"}, {"id": 5}, "x", {"id": "b", "deleted": true},
      {"id": "c", "deleted": false}, {"id": "d", "deleted": "true"}, {"id": "e", "deleted": 1}])");
  const Result<Json> view = ingest_garage_response(garage, response(bikes, " b7 "));
  ASSERT_TRUE(view) << view.error();
  ASSERT_EQ(garage.bikes.size(), 4u);
  EXPECT_EQ(garage.bikes[0]["id"], "a");
  EXPECT_EQ(garage.bikes[1], (Json{{"id", "c"}, {"deleted", false}}));
  EXPECT_EQ(garage.bikes[2]["id"], "d");
  EXPECT_EQ(garage.bikes[3]["id"], "e");
  EXPECT_EQ(garage.active, "b7");
  EXPECT_TRUE(garage.pulled);
  EXPECT_EQ(view.value()["bikes"].size(), 4u);
  EXPECT_EQ(view.value()["active"], "b7");
}

TEST(IngestGarageResponse, ActiveIsATrimmedText) {
  for (const Json& active : {Json("   "), Json(7), Json(nullptr)}) {
    GarageState garage;
    garage.active = "old";
    Json reply = response(Json::array());
    reply["active"] = active;
    ASSERT_TRUE(ingest_garage_response(garage, reply));
    EXPECT_FALSE(garage.active) << active;
  }
}

TEST(IngestGarageResponse, OtherDocumentsChangeNothing) {
  for (const char* text : {R"({"schema": "corvantis-garage-v1 ", "bikes": []})",
                           R"({"bikes": [{"id": "a"}]})", R"({"schema": 1})", "null", "[]"}) {
    GarageState garage;
    garage.bikes = {{{"id", "kept"}}};
    const Result<Json> view = ingest_garage_response(garage, Json::parse(text));
    ASSERT_FALSE(view) << text;
    EXPECT_EQ(view.error(), "Not a corvantis-garage-v1 response");
    EXPECT_EQ(garage.bikes.size(), 1u);
    EXPECT_FALSE(garage.pulled);
  }
}

TEST(IngestGarageResponse, LocalBikesThePicksAndThePendingEdits) {
  GarageState garage;
  garage.local = {{{"id", "l1"}}, {{"id", "l2"}}, {{"make", "no id"}}};
  garage.pending["s1"] = {{"bike", "name", "X"}};
  garage.picked = "l1";
  garage.picked_bike = read_garage_bike(garage.local[0]);

  // Without "bikes": no server bikes, nothing leaves the local list.
  ASSERT_TRUE(ingest_garage_response(garage, {{"schema", "corvantis-garage-v1"}}));
  EXPECT_TRUE(garage.bikes.empty());
  EXPECT_TRUE(garage.pulled);
  EXPECT_EQ(garage.local.size(), 3u);

  // The server now holds l1: it leaves the local list and stays picked.
  ASSERT_TRUE(ingest_garage_response(garage, response({{{"id", "l1"}, {"make", "Server"}}})));
  EXPECT_EQ(garage.local, (std::vector<Json>{{{"id", "l2"}}, {{"make", "no id"}}}));
  EXPECT_EQ(garage.picked, "l1");
  EXPECT_EQ(garage.picked_bike->make, "Server");

  // An answer without it drops the pick and the copy; pending edits stay.
  ASSERT_TRUE(ingest_garage_response(garage, response({{{"id", "s9"}}})));
  EXPECT_FALSE(garage.picked);
  EXPECT_FALSE(garage.picked_bike);
  EXPECT_EQ(garage.pending.count("s1"), 1u);
}

// Bikes made here that the answer holds: the changes made here since the
// copy a write sent (this program's write, or another's whose record the
// garage file brought) go over the server's copy as pending edits, field
// by field; a bike removed here has its removal pending already, and a
// record whose bike is gone here for another reason (another program
// carried it and a merge took it out of this PC's bikes) gives none; a
// bike no record covers is told from the server's copy. The answer settles
// every record of a bike it holds, and every record no write carries any
// more.
TEST(IngestGarageResponse, ABikeMadeHereTheServerHoldsKeepsItsChangesSinceTheCopySent) {
  const Json l1 = {{"id", "l1"}, {"name", "L1"}, {"model", "L"}};
  const Json l2 = {{"id", "l2"}, {"name", "L2"}, {"model", "L"}};
  const Json l3 = {{"id", "l3"}, {"name", "L3"}, {"model", "L"}};
  const Json l4 = {{"id", "l4"}, {"name", "L4"}, {"model", "L"}};
  const Json l6 = {{"id", "l6"}, {"name", "L6"}, {"model", "L"}};
  GarageState garage;
  Json renamed = l1;
  renamed["name"] = "L1-RENAMED";
  Json l3_here = l3;
  l3_here["name"] = "L3-HERE";
  garage.local = {renamed, l2, l3_here, l4, l6};
  garage.sending["l1"] = SendingBike{0, l1};
  garage.sending["l2"] = SendingBike{0, l2};
  garage.sending["l4"] = SendingBike{0, l4};  // its write's answer lost; the server has none
  garage.sending["l5"] = SendingBike{0, {{"id", "l5"}, {"name", "L5"}}};  // removed here since
  garage.pending["l5"] = {removal_edit()};
  garage.sending["l6"] = SendingBike{1, l6};  // a write on its way; the server has none yet
  garage.sending["l7"] = SendingBike{1, {{"id", "l7"}, {"name", "L7"}}};  // carried elsewhere
  garage.bikes = {{{"id", "s1"}}};

  Json server_l1 = l1;
  server_l1["redline"] = 14000;  // changed elsewhere after the write
  ASSERT_TRUE(ingest_garage_response(garage, response({{{"id", "s1"}},
                                                       server_l1,
                                                       l2,
                                                       l3,
                                                       {{"id", "l5"}, {"name", "L5"}},
                                                       {{"id", "l7"}, {"name", "L7"}}})));
  ASSERT_EQ(garage.local.size(), 2u);
  EXPECT_EQ(garage.local[0]["id"], "l4");
  EXPECT_EQ(garage.local[1]["id"], "l6");
  ASSERT_EQ(garage.pending.count("l1"), 1u);
  ASSERT_EQ(garage.pending.at("l1").size(), 1u);
  EXPECT_EQ(garage.pending.at("l1")[0].key, "name");
  EXPECT_EQ(garage.pending.at("l1")[0].value, "L1-RENAMED");
  EXPECT_EQ(garage.pending.count("l2"), 0u);
  ASSERT_EQ(garage.pending.count("l3"), 1u);  // no record: told from the server's copy
  EXPECT_EQ(garage.pending.at("l3").size(), 1u);
  EXPECT_EQ(garage.pending.at("l3")[0].value, "L3-HERE");
  ASSERT_EQ(garage.pending.count("l5"), 1u);
  EXPECT_TRUE(removes_bike(garage.pending.at("l5")));
  EXPECT_EQ(garage.pending.count("l7"), 0u);
  ASSERT_EQ(garage.sending.size(), 1u);
  EXPECT_EQ(garage.sending.count("l6"), 1u);
  const Json listed = list_garage_bikes(garage);
  EXPECT_EQ(listed["unsynced"], 5);  // l4, l6, and the edits of l1, l3 and l5

  // Settled, the record is gone: a later answer listing the bike again
  // (the Garage's server bikes let go meanwhile) reads no removal into it,
  // even while a write that carried it is still on its way.
  GarageState own;
  own.local = {l1};
  own.sending["l1"] = SendingBike{1, l1};
  ASSERT_TRUE(ingest_garage_response(own, response(Json::array({l1}))));
  EXPECT_TRUE(own.local.empty());
  EXPECT_TRUE(own.sending.empty());
  own.bikes = {};
  ASSERT_TRUE(ingest_garage_response(own, response(Json::array({l1}))));
  EXPECT_TRUE(own.pending.empty());
}

}  // namespace
}  // namespace gearloom
