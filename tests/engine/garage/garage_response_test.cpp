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

// A bike made here that the answer holds though no write of this program
// carried it (another program on this data folder sent it): the changes
// made here since its base go over the server's copy as pending edits, a
// removal made here likewise; without a base, or with a write of this
// program's on its way, the server's copy is taken as before.
TEST(IngestGarageResponse, ABikeAnotherProgramSentKeepsTheChangesMadeHere) {
  const Json l1 = {{"id", "l1"}, {"name", "L1"}, {"model", "L"}};
  const Json l2 = {{"id", "l2"}, {"name", "L2"}, {"model", "L"}};
  const Json l3 = {{"id", "l3"}, {"name", "L3"}, {"model", "L"}};
  const Json l4 = {{"id", "l4"}, {"name", "L4"}, {"model", "L"}};
  GarageState garage;
  Json renamed = l1;
  renamed["name"] = "L1-RENAMED";
  Json sent = l3;
  sent["name"] = "L3-SENT";
  garage.local = {renamed, l2, sent, l4};  // l2 untouched; l4 made since the base
  garage.sending["l3"] = SendingBike{0, {}};
  garage.bikes = {{{"id", "s1"}}};
  garage.local_base = std::make_shared<const std::map<std::string, Json>>(
      std::map<std::string, Json>{{"l1", l1}, {"l2", l2}, {"l3", l3}, {"l5", {{"id", "l5"}}}});

  Json server_l1 = l1;
  server_l1["redline"] = 14000;  // changed elsewhere after its sync
  ASSERT_TRUE(ingest_garage_response(
      garage, response({{{"id", "s1"}}, server_l1, l2, l3, l4, {{"id", "l5"}}})));
  EXPECT_TRUE(garage.local.empty());
  ASSERT_EQ(garage.pending.count("l1"), 1u);
  ASSERT_EQ(garage.pending.at("l1").size(), 1u);
  EXPECT_EQ(garage.pending.at("l1")[0].key, "name");
  EXPECT_EQ(garage.pending.at("l1")[0].value, "L1-RENAMED");
  EXPECT_EQ(garage.pending.count("l2"), 0u);
  EXPECT_EQ(garage.pending.count("l3"), 0u);  // its write carried it
  EXPECT_EQ(garage.pending.count("l4"), 0u);
  ASSERT_EQ(garage.pending.count("l5"), 1u);  // removed here since its base
  EXPECT_TRUE(removes_bike(garage.pending.at("l5")));
  const Json listed = list_garage_bikes(garage);
  EXPECT_EQ(listed["unsynced"], 2);

  // A bike the server held before this answer was not removed here.
  GarageState held = garage;
  held.pending.clear();
  ASSERT_TRUE(ingest_garage_response(held, response({{{"id", "l5"}}})));
  EXPECT_TRUE(held.pending.empty());

  // A bike this program's own write carried, its answer taken in, is no
  // removal made here when a later answer lists it after the Garage's
  // server bikes were let go (another account held the Garage meanwhile).
  GarageState own;
  own.local = {l1};
  own.local_base = std::make_shared<const std::map<std::string, Json>>(
      std::map<std::string, Json>{{"l1", l1}});
  own.sending["l1"] = SendingBike{1, {}};
  ASSERT_TRUE(ingest_garage_response(own, response(Json::array({l1}))));
  EXPECT_TRUE(own.local.empty());
  own.sending.clear();
  own.bikes = {};
  ASSERT_TRUE(ingest_garage_response(own, response(Json::array({l1}))));
  EXPECT_TRUE(own.pending.empty());
}

}  // namespace
}  // namespace gearloom
