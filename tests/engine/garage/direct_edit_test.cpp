// A direct edit stored by the server settles this PC's older pending edits
// of the fields it set, and only those.
#include "engine/garage/direct_edit.h"

#include <gtest/gtest.h>

namespace gearloom {
namespace {

bool same_edits(const std::vector<Edit>& a, const std::vector<Edit>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Edit& x, const Edit& y) {
    return x.ns == y.ns && x.key == y.key && x.value == y.value;
  });
}

TEST(DirectEdit, NamesEachFieldItSetsAsPendingEditsDo) {
  BikeEdits all;
  all.primary = 1.6;
  all.gears = std::vector<double>{2.6};
  all.front = 16;
  all.rear = 43;
  all.tire = std::vector<double>{190, 55, 17};
  all.redline = 14000;
  all.octane = 95;
  all.tire_circ_mm = 1980;
  all.ecu_part_number = "38770-MKR-A81";
  all.wrt_version = "4.2";
  all.log_box = "LB";
  using Field = std::pair<std::string, std::string>;
  EXPECT_EQ(direct_edit_fields(all), (std::vector<Field>{{"bike", "primary"},
                                                         {"bike", "gears"},
                                                         {"bike", "front"},
                                                         {"bike", "rear"},
                                                         {"bike", "tire"},
                                                         {"bike", "redline"},
                                                         {"loom", "octane"},
                                                         {"loom", "tireCircMm"},
                                                         {"loom", "ecuPartNumber"},
                                                         {"loom", "wrtVersion"},
                                                         {"loom", "logBox"}}));
  EXPECT_TRUE(direct_edit_fields(BikeEdits{}).empty());
}

// Front 15 and octane 91 were set in Bike setup before the gearing box
// saved front 16 and octane 95; the rename and the clear of the rear stay.
// A field changed again while the write waited keeps its newer value.
TEST(DirectEdit, SettlesOnlyTheOlderEditsOfItsFields) {
  GarageState garage;
  garage.pending["s1"] = {{"bike", "front", 15},
                          {"bike", "name", "Track"},
                          {"loom", "octane", 91},
                          {"bike", "rear", nullptr}};
  garage.pending["s2"] = {{"bike", "front", 14}};
  BikeEdits edits;
  edits.front = 16;
  edits.octane = 95;
  const std::vector<Edit> older = edits_outranked_by(garage, "s1", edits);
  EXPECT_TRUE(same_edits(older, {{"bike", "front", 15}, {"loom", "octane", 91}}));

  GarageState changed = garage;
  changed.pending["s1"][2].value = 98;  // octane set again meanwhile
  settle_outranked_edits(changed, "s1", older);
  EXPECT_TRUE(
      same_edits(changed.pending.at("s1"),
                 {{"bike", "name", "Track"}, {"loom", "octane", 98}, {"bike", "rear", nullptr}}));
  EXPECT_TRUE(same_edits(changed.pending.at("s2"), {{"bike", "front", 14}}));

  settle_outranked_edits(garage, "s1", older);
  EXPECT_TRUE(
      same_edits(garage.pending.at("s1"), {{"bike", "name", "Track"}, {"bike", "rear", nullptr}}));

  // A list left empty goes; a bike with no pending edits is left alone.
  GarageState only;
  only.pending["s1"] = {{"bike", "front", 15}};
  settle_outranked_edits(only, "s1", edits_outranked_by(only, "s1", edits));
  EXPECT_TRUE(only.pending.empty());
  EXPECT_TRUE(edits_outranked_by(only, "s9", edits).empty());
  settle_outranked_edits(only, "s9", {{"bike", "front", 15}});
  EXPECT_TRUE(only.pending.empty());
}

}  // namespace
}  // namespace gearloom
