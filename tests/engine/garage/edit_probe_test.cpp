// Tests of trying a pending edit on a bike without copying it: for every
// bike and edit of a table, the probe answers what the field merge answers
// on a copy of the bike, around the 16 KB limit byte by byte included.
#include "engine/garage/edit_probe.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/models/field_merge.h"

namespace gearloom {
namespace {

Json rows(int count) {
  Json points = Json::array();
  for (int i = 0; i < count; ++i)
    points.push_back({{"rpm", 1000 + i}, {"hp", 100.5}, {"tq", 90.25}});
  return points;
}

std::vector<Json> bikes() {
  std::vector<Json> made = {
      {{"id", "plain"}},
      {{"id", "ext-number"}, {"ext", 5}},
      {{"id", "ns-text"}, {"ext", {{"ravolt", "x"}, {"loom", 7}}}},
      {{"id", "engine-array"}, {"ext", {{"ravolt", {{"engine", {1, 2}}}}}}},
      {{"id", "empty-on-path"},
       {"ext", {{"ravolt", {{"engine", {{"cams", Json::object()}}}, {"updatedAt", 3}}}}}},
      {{"id", "stamps"},
       {"ext",
        {{"ravolt", {{"updatedAt", std::numeric_limits<std::int64_t>::max()}}},
         {"loom", {{"updatedAt", "yesterday"}, {"v", 7}, {"octane", 91}}}}}},
      {{"id", "big-dyno"},
       {"ext", {{"ravolt", {{"engine", {{"dyno", {{"points", rows(2000)}}}, {"boreMm", 81}}}}}}}},
  };
  // Extension data a few bytes either side of the limit, in steps of three.
  for (int notes = 16200; notes < 16420; notes += 3) {
    made.push_back(
        {{"id", "near-" + std::to_string(notes)},
         {"ext",
          {{"ravolt", {{"notes", std::string(notes, 'n')}, {"engine", {{"boreMm", 81}}}}},
           {"loom", {{"v", 1}}}}}});
  }
  return made;
}

std::vector<Edit> edits() {
  return {
      {"ravolt", "engine.boreMm", 81.5},
      {"ravolt", "engine.boreMm", nullptr},
      {"ravolt", "engine.cams.intake.durationDeg", 290},
      {"ravolt", "engine.cams.intake.durationDeg", nullptr},
      {"ravolt", "engine.cams.durationAtMm", nullptr},
      {"ravolt", "engine.dyno.points", nullptr},
      {"ravolt", "engine.dyno.points", rows(3)},
      {"ravolt", "engine.dyno.points", rows(200)},
      {"ravolt", "engine.intake.brand", "Brand"},
      {"ravolt", "engine.intake.brand", std::string(40, 'b')},
      {"ravolt", "aero.cd", 0.6},
      {"loom", "octane", 95},
      {"loom", "octane", nullptr},
      {"loom", "injectors.count", 4},
      {"loom", "injectors.count", "four"},
      {"ravolt", "foo", 1},
      {"trellan", "x", 1},
      {"bike", "name", "Blue"},
      {"bike", "redline", 99999},
  };
}

TEST(EditProbe, AnswersAsTheMergeOnACopy) {
  int accepted = 0;
  int refused = 0;
  for (const Json& bike : bikes()) {
    EditProbe probe(bike);
    for (const Edit& edit : edits()) {
      SCOPED_TRACE(bike["id"].get<std::string>() + " " + edit.ns + ":" + edit.key + "=" +
                   write_json(edit.value).substr(0, 40));
      const bool merged = merge_tune_fields(bike, {edit}, 0).ok();
      EXPECT_EQ(probe.accepts(edit), merged);
      (merged ? accepted : refused) += 1;
    }
  }
  // The table reaches both answers around the limit.
  EXPECT_GT(accepted, 100);
  EXPECT_GT(refused, 100);
}

}  // namespace
}  // namespace gearloom
