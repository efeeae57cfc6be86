// Taking the server's Garage answer into a Garage state built here.
#include "engine/garage/garage_response.h"

#include <gtest/gtest.h>

#include "engine/garage/bike_read.h"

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

}  // namespace
}  // namespace gearloom
