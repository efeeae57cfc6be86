// The merged Garage list, the bike look-up and the list view, on a Garage
// state built here.
#include "engine/garage/garage_list.h"

#include <gtest/gtest.h>

#include "engine/garage/pending_edits.h"

namespace gearloom {
namespace {

// Each test starts from a default Garage state and sets its members directly, without taking in a
// server answer. That allows states an answer would tidy up, such as a bike made here whose id the
// server already lists.
class GarageList : public ::testing::Test {
 protected:
  GarageState garage;

  Json entry(std::size_t index) { return list_garage_bikes(garage)["bikes"][index]; }
};

TEST_F(GarageList, EmptyGarage) {
  // The written text is compared, so key order and the nulls count too; with no other account's
  // changes set aside there is no "waiting" member at all.
  EXPECT_EQ(write_json(list_garage_bikes(garage)),
            R"({"active":null,"bikes":[],"last_sync":null,"picked":null,"pulled":false,)"
            R"("unsynced":0})");
  EXPECT_TRUE(merged_garage_bikes(garage).empty());
  EXPECT_FALSE(find_garage_bike(garage, ""));
}

TEST_F(GarageList, PendingEditsAppliedToServerBikes) {
  // The stored stamp of b1 is raised by one for the merge as a whole, not per edit: two edits turn
  // 5000 into 5001.
  garage.bikes = {{{"id", "b1"}, {"updatedAt", 5000}, {"make", "Suzuki"}},
                  {{"id", "b2"}, {"make", "Honda"}},
                  {{"id", "b3"}, {"ext", "text"}}};
  garage.pending["b1"] = {{"bike", "name", "Blue"}, {"bike", "model", "GSX-R1000"}};
  // An empty edit list must leave the bike exactly as stored, without adding a stamp.
  garage.pending["b2"] = {};
  garage.pending["b3"] = {{"loom", "fuelMix", {{"label", "E10"}}}};
  // Edits whose bike is not in the Garage add no entry to the list, yet still count as unsynced.
  garage.pending["gone"] = {{"bike", "name", "X"}};
  const std::vector<Json> merged = merged_garage_bikes(garage);
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0]["name"], "Blue");
  EXPECT_EQ(merged[0]["updatedAt"], 5001);
  EXPECT_EQ(merged[1], garage.bikes[1]);
  EXPECT_EQ(merged[2], garage.bikes[2]);  // the fuel mix no longer applies: shown as stored
  // The merge works on a copy. If it wrote into the stored bike, every listing would raise the
  // stamp again.
  EXPECT_EQ(garage.bikes[0]["updatedAt"], 5000);

  const Json view = list_garage_bikes(garage);
  // Edits are counted whether or not they apply: 2 for b1, 0 for b2, 1 for b3 and 1 for "gone".
  EXPECT_EQ(view["unsynced"], 4);
  EXPECT_EQ(view["bikes"][0]["pending"], 2);
  EXPECT_EQ(view["bikes"][0]["local_only"], false);
  EXPECT_EQ(view["bikes"][0]["model"], "GSX-R1000");
  EXPECT_EQ(view["bikes"][1]["pending"], 0);
  EXPECT_EQ(view["bikes"][2]["pending"], 1);

  // The look-up returns the bike with its edits applied, and takes the id as given: neither
  // trimmed nor matched across case.
  EXPECT_EQ(find_garage_bike(garage, "b1"), merged[0]);
  EXPECT_FALSE(find_garage_bike(garage, "b1 "));
  EXPECT_FALSE(find_garage_bike(garage, "B1"));
}

TEST_F(GarageList, AStampOfNoKindStartsAt1) {
  // 1.5e12 is a floating-point number, not an integer, so it is not counted on from.
  garage.bikes = {{{"id", "b1"}, {"updatedAt", 1.5e12}}};
  garage.pending["b1"] = {{"bike", "name", "Blue"}};
  EXPECT_EQ(merged_garage_bikes(garage)[0]["updatedAt"], 1);
}

TEST_F(GarageList, LocalBikesFollowUnlessTheirIdIsListed) {
  garage.bikes = {{{"id", "b1"}, {"make", "Server"}}};
  garage.pending["b1"] = {{"bike", "name", "Edited"}};
  // The first bike with an id wins. Two bikes without an id count as having the same one, and so
  // do 5 and 5.0, so four entries remain of the eight stored.
  garage.local = {{{"id", "b1"}, {"make", "Local"}},
                  {{"id", "b9"}, {"make", "Mine"}},
                  {{"id", "b9"}, {"make", "Twice"}},
                  {{"make", "No id"}},
                  {{"make", "No id either"}},
                  {{"id", 5}},
                  {{"id", 5.0}}};
  const std::vector<Json> merged = merged_garage_bikes(garage);
  ASSERT_EQ(merged.size(), 4u);
  EXPECT_EQ(merged[0]["name"], "Edited");
  EXPECT_EQ(merged[1]["make"], "Mine");
  EXPECT_EQ(merged[2]["make"], "No id");
  EXPECT_EQ(merged[3]["id"], 5);
  EXPECT_EQ(find_garage_bike(garage, "b1").value()["name"], "Edited");
  EXPECT_EQ(find_garage_bike(garage, "b9").value()["make"], "Mine");

  const Json view = list_garage_bikes(garage);
  // Hidden duplicates still count: seven bikes made here and one edit.
  EXPECT_EQ(view["unsynced"], 8);
  EXPECT_EQ(view["bikes"][0]["local_only"], true);  // a local bike carries its id
  EXPECT_EQ(view["bikes"][1]["local_only"], true);
  EXPECT_EQ(view["bikes"][1]["pending"], 0);
  // The view gives an empty text for a missing id and for one that is not text, while the merged
  // bike above keeps its 5.
  EXPECT_EQ(view["bikes"][2]["id"], "");
  EXPECT_EQ(view["bikes"][3]["id"], "");
}

TEST_F(GarageList, EntriesReadTheBike) {
  garage.active = "b1";
  garage.picked = "b1";
  garage.pulled = true;
  garage.last_sync = Json{{"at", 5}, {"ok", true}, {"sent", 0}};
  garage.bikes = {{{"id", " b1 "},
                   {"year", 2022},
                   {"primary", 1.6},
                   {"gears", {2.6}},
                   {"front", 16},
                   {"rear", 44},
                   {"ext", {{"loom", {{"octane", 95}}}}}}};
  garage.local = {{{"id", "b1"}}};  // compared with the trimmed id
  // Both bikes are listed because the stored ids " b1 " and "b1" differ, although the view shows
  // them alike. The first lacks just a tire, which is enough for has_gearing to be false.
  EXPECT_EQ(write_json(list_garage_bikes(garage)),
            R"({"active":"b1","bikes":[{"has_gearing":false,"id":"b1","local_only":true,)"
            R"("make":"","missing":["tire"],"model":"","name":null,"octane":95.0,"pending":0,)"
            R"("year":2022},{"has_gearing":false,"id":"b1","local_only":true,"make":"",)"
            R"("missing":["primary","gears","front","rear","tire","octane"],"model":"",)"
            R"("name":null,"octane":null,"pending":0,"year":null}],)"
            R"("last_sync":{"at":5,"ok":true,"sent":0},"picked":"b1","pulled":true,)"
            R"("unsynced":1})");
}

// A server bike this PC's pending edits remove is neither listed nor found,
// and its copy made here stays hidden; the removal counts as unsynced.
TEST_F(GarageList, ABikeRemovedHereIsLeftOut) {
  garage.bikes = {{{"id", "b1"}, {"make", "Suzuki"}}, {{"id", "b2"}, {"make", "Honda"}}};
  garage.pending["b1"] = {{"bike", "name", "Blue"}, removal_edit()};
  garage.local = {{{"id", "b1"}, {"make", "Suzuki"}}, {{"id", "gl-1"}}};
  const std::vector<Json> merged = merged_garage_bikes(garage);
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0]["id"], "b2");
  EXPECT_EQ(merged[1]["id"], "gl-1");
  // The count has to agree with the list: of four stored bikes, the removed one and its copy made
  // here drop out.
  EXPECT_EQ(count_garage_bikes(garage), 2u);
  EXPECT_FALSE(find_garage_bike(garage, "b1"));
  const Json view = list_garage_bikes(garage);
  EXPECT_EQ(view["bikes"].size(), 2u);
  EXPECT_EQ(view["unsynced"], 4);  // two bikes made here, two edits
}

}  // namespace
}  // namespace gearloom
