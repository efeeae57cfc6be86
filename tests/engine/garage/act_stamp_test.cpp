// The order of the rider's acts: each act comes after every stamp its
// program has seen, whatever the clock says, and no stamp passes the last
// one a file may hold.
#include "engine/garage/act_stamp.h"

#include <gtest/gtest.h>

#include <string>

namespace gearloom {
namespace {

TEST(NextActStamp, ComesAfterEveryStampSeenAndStopsAtTheLast) {
  const struct {
    const char* name;
    std::int64_t clock;
    std::int64_t latest;
    std::int64_t stamp;
  } cases[] = {
      {"a clock ahead of every stamp seen", 2000, 1000, 2000},
      {"a clock behind a stamp seen (another program's, or stepped back)", 1000, 2000, 2001},
      {"a clock that has not moved", 2000, 2000, 2001},
      {"nothing seen yet", 5, 0, 5},
      {"a clock past the last stamp", kLatestStamp + 7, 0, kLatestStamp},
      {"the last stamp seen", 1000, kLatestStamp, kLatestStamp},
      {"one before the last stamp seen", 1000, kLatestStamp - 1, kLatestStamp},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(next_act_stamp(c.clock, c.latest), c.stamp) << c.name;
  }
}

TEST(LatestStamp, CountsTheHeldAndTheWaitingEditsAndOnlyRises) {
  GarageState garage;
  EXPECT_EQ(latest_stamp(garage), 0);
  garage.pending["s1"] = {{"bike", "name", "a", 40}, {"bike", "redline", 12000, 70}};
  garage.waiting["id:66"].pending["s9"] = {{"bike", "name", "b", 90}};
  EXPECT_EQ(latest_stamp(garage), 90);

  garage.clock_us = 100;
  see_stamp(garage, 90);
  EXPECT_EQ(garage.clock_us, 100);
  see_stamp(garage, kLatestStamp + 1);
  EXPECT_EQ(garage.clock_us, kLatestStamp);
}

// The look at a file before an act reads the stamps a load would take: a
// list the load sets aside (a stamp past the last one, a stamp of another
// kind) counts for nothing, and a text that is no garage document holds
// none.
TEST(LatestDocumentStamp, ReadsTheStampsALoadWouldTake) {
  const struct {
    const char* name;
    std::string text;
    std::int64_t latest;
  } cases[] = {
      {"held and waiting edits",
       R"({"bikes":[{"id":"s1","made":99999}],"pending":{"s1":[{"key":"name","made":40,"ns":"bike","value":"a"}]},)"
       R"("schema":"corvantis-loom-garage-local/1","waiting":{"id:66":{"pending":{"s9":[{"key":"x","made":70,"ns":"bike"}]}}}})",
       70},
      {"a list the load sets aside",
       R"({"pending":{"s1":[{"key":"a","made":40,"ns":"bike"}],"s2":[{"key":"b","made":9007199254740993,"ns":"bike"}],)"
       R"("s3":[{"key":"c","made":"5","ns":"bike"},{"key":"d","made":80,"ns":"bike"}]}})",
       40},
      {"edits of an earlier build, unstamped", R"({"pending":{"s1":[["bike","name","a"]]}})", 0},
      {"no garage document", "not json at all", 0},
      {"a pending member that does not read", R"({"pending":{"s1":[{"made":5}}})", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(latest_document_stamp(c.text), c.latest) << c.name;
  }
}

}  // namespace
}  // namespace gearloom
