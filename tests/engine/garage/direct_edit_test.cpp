// A direct edit stored by the server settles this PC's pending edits of the
// fields it set that were made before it, and only those.
#include "engine/garage/direct_edit.h"

#include <gtest/gtest.h>

namespace gearloom {
namespace {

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

// The gearing box saved front 16 and octane 95 at 100. Front 15 and octane
// 91 were set in Bike setup before it; what was made at 100 or later (the
// same value set again included) is the rider's newer act and stays, as do
// the rename and the clear of the rear, and every edit of another bike.
TEST(DirectEdit, SettlesOnlyTheEditsOfItsFieldsMadeBeforeIt) {
  BikeEdits edits;
  edits.front = 16;
  edits.octane = 95;
  struct Case {
    const char* name;
    std::vector<Edit> pending;
    std::vector<Edit> left;
  };
  const Case cases[] = {
      {"older edits of its fields",
       {{"bike", "front", 15, 40},
        {"bike", "name", "Track", 50},
        {"loom", "octane", 91, 60},
        {"bike", "rear", nullptr, 70}},
       {{"bike", "name", "Track", 50}, {"bike", "rear", nullptr, 70}}},
      {"a field set again while the write waited",
       {{"bike", "front", 15, 40}, {"loom", "octane", 98, 120}},
       {{"loom", "octane", 98, 120}}},
      {"the value it replaced, set again while the write waited",
       {{"bike", "front", 15, 130}, {"loom", "octane", 91, 40}},
       {{"bike", "front", 15, 130}}},
      {"its own value, set again while the write waited",
       {{"bike", "front", 16, 100}},
       {{"bike", "front", 16, 100}}},
      {"an edit of an earlier build (no stamp)", {{"bike", "front", 15}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GarageState garage;
    garage.pending["s1"] = c.pending;
    garage.pending["s2"] = {{"bike", "front", 14, 10}};
    settle_outranked_edits(garage, "s1", edits, 100);
    if (c.left.empty()) {
      EXPECT_EQ(garage.pending.count("s1"), 0u);  // a list left empty goes
    } else {
      EXPECT_EQ(garage.pending.at("s1"), c.left);
    }
    EXPECT_EQ(garage.pending.at("s2"), (std::vector<Edit>{{"bike", "front", 14, 10}}));
  }

  // A bike with no pending edits is left alone.
  GarageState none;
  settle_outranked_edits(none, "s9", edits, 100);
  EXPECT_TRUE(none.pending.empty());
}

}  // namespace
}  // namespace gearloom
