// Tests of merging field edits into a bike record: where values land, what
// clearing prunes, the wet weight, the stamps and the extension limit.
#include "engine/models/field_merge.h"

#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace gearloom {
namespace {

// The merge takes the time as an argument, so a fixed value makes the expected stamps exact.
constexpr std::int64_t kNow = 1'700'000'000'000;

// On a refusal this records the failure with its sentence and hands back a null Json, so value()
// is not called on a failed result and the test can go on.
Json merged(const Json& bike, std::vector<Edit> edits, std::int64_t now = kNow) {
  auto result = merge_tune_fields(bike, edits, now);
  EXPECT_TRUE(result) << result.error();
  return result ? result.value() : Json();
}

// An unexpected success yields an empty string, which also fails the caller's comparison with the
// expected sentence.
std::string refusal(const Json& bike, std::vector<Edit> edits) {
  auto result = merge_tune_fields(bike, edits, kNow);
  EXPECT_FALSE(result);
  return result ? std::string() : result.error();
}

// The dots in a key are a path below ext and its namespace, and missing objects on the way are
// created. Fields of the "bike" namespace land at the top of the record instead and create no ext.
TEST(FieldMerge, WritesNestedFieldsAndStampsTheNamespace) {
  const Json bike = {{"id", "b"}, {"updatedAt", 5}};
  const Json out = merged(bike, {{"ravolt", "engine.cams.intake.durationDeg", 290}});
  EXPECT_EQ(out["ext"]["ravolt"]["engine"]["cams"]["intake"]["durationDeg"], 290);
  EXPECT_EQ(out["ext"]["ravolt"]["updatedAt"], kNow);
  EXPECT_EQ(out["updatedAt"], kNow);
  EXPECT_FALSE(out["ext"].contains("loom"));
  EXPECT_EQ(bike, (Json{{"id", "b"}, {"updatedAt", 5}}));  // the input stays as it was

  // The stored stamp is already ahead of the clock, so the new one is the stored value plus one.
  // That keeps the record's stamps increasing when clocks disagree.
  const Json later = merged({{"updatedAt", kNow + 10}}, {{"bike", "name", "X"}});
  EXPECT_EQ(later["updatedAt"], kNow + 11);
  EXPECT_EQ(later["name"], "X");
  EXPECT_FALSE(later.contains("ext"));
}

// Removing durationAtMm empties cams, and then engine, so both go. The namespace object stays
// because it carries the stamp of the change.
TEST(FieldMerge, ClearingPrunesEmptiedObjectsButKeepsTheNamespace) {
  const Json bike = {{"ext", {{"ravolt", {{"engine", {{"cams", {{"durationAtMm", 1}}}}}}}}}};
  const Json out = merged(bike, {{"ravolt", "engine.cams.durationAtMm", nullptr}});
  EXPECT_EQ(out["ext"]["ravolt"], (Json{{"updatedAt", kNow}}));
  const Json top = merged({{"name", "x"}}, {{"bike", "name", "  "}});
  EXPECT_FALSE(top.contains("name"));
}

// The wet weight is derived when the weight is edited: a dry 400 gives 400 + 30 = 430, and a wet
// basis removes the separate figure. The planted value 1 tells whether the old figure was
// replaced, dropped or kept. A wet weight edited in the same call, 440 here, beats the derived
// one.
TEST(FieldMerge, WetWeightFollowsWeightAndBasis) {
  const Json dry = {{"weightBasis", "dry"}, {"weightWetLb", 1}};
  EXPECT_EQ(merged(dry, {{"bike", "weight", 400}})["weightWetLb"], 430);
  const Json wet = {{"weightBasis", "wet"}, {"weightWetLb", 1}};
  EXPECT_FALSE(merged(wet, {{"bike", "weight", 400}}).contains("weightWetLb"));
  EXPECT_EQ(merged(dry, {{"bike", "weight", 400}, {"bike", "weightWetLb", 440}})["weightWetLb"],
            440);
  EXPECT_EQ(merged(dry, {{"bike", "weightBasis", "dry"}})["weightWetLb"], 1);  // no weight: kept
}

// The edit brings neither a time nor a version; the merge adds both, and the pick's "at" equals
// the namespace stamp.
TEST(FieldMerge, CamHeadPickGetsItsTimeAndTheLoomVersion) {
  const Json out = merged(Json::object(),
                          {{"loom", "camHead", {{"bike", "hayabusa-gen1"}, {"cut", "cut0_1mm"}}}});
  EXPECT_EQ(out["ext"]["loom"]["camHead"]["at"], kNow);
  EXPECT_EQ(out["ext"]["loom"]["camHead"]["cut"], "cut0_1mm");
  EXPECT_EQ(out["ext"]["loom"]["v"], 1);
  EXPECT_EQ(out["ext"]["loom"]["updatedAt"], kNow);
}

// A record that isn't an object is refused even with no edits. The last case holds a good edit, a
// bad one and an unknown field, and the bad year is reported, so the first failure in edit order
// decides.
TEST(FieldMerge, Refusals) {
  EXPECT_EQ(refusal(Json::array(), {}), "Bike not found");
  EXPECT_EQ(
      refusal(Json::object(), {{"trellan", "nothing", 1}}),
      "Trellan's own fields are edited in the Corvantis Trellan app (Gearloom only reads them)");
  EXPECT_EQ(refusal(Json::object(), {{"ravolt", "foo", 1}}), "Unknown bike field ravolt:foo");
  EXPECT_EQ(refusal(Json::object(),
                    {{"bike", "name", "ok"}, {"bike", "year", 1800}, {"ravolt", "foo", 1}}),
            "Model year: 1800 is out of range (1950 to 2100)");
}

// With nothing to edit, the stamp stays 3 and the empty ext isn't pruned.
TEST(FieldMerge, EmptyEditListAnswersTheCopyUnstamped) {
  const Json bike = {{"updatedAt", 3}, {"ext", Json::object()}};
  EXPECT_EQ(merged(bike, {}), bike);
}

// The stamp is the later of now and the old stamp plus one; without an old stamp it is at least 1.
// A fractional number doesn't count as a stamp: 2e12 lies ahead of kNow and would otherwise have
// pushed the result past it. With -10 stored and a clock at -20, the answer is -9, so the floor of
// 1 doesn't apply once a stamp exists.
TEST(FieldMerge, ChangeStampsNeverGoBack) {
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(next_change_stamp(nullptr, kNow), kNow);
  EXPECT_EQ(next_change_stamp(nullptr, -5), 1);
  const Json fractional = 2e12;
  EXPECT_EQ(next_change_stamp(&fractional, kNow), kNow);
  const Json negative = -10;
  EXPECT_EQ(next_change_stamp(&negative, -20), -9);
  // Beyond 64 signed bits a stamp counts as none; at the top it saturates.
  const Json top = Json(std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(next_change_stamp(&top, kNow), kNow);
  const Json at_max = Json(max);
  EXPECT_EQ(write_json(next_change_stamp(&at_max, kNow)), "9223372036854775807");
  // An unsigned number is accepted as a stamp as long as it fits the signed range.
  const Json unsigned_max = Json(static_cast<std::uint64_t>(max));
  EXPECT_EQ(write_json(next_change_stamp(&unsigned_max, kNow)), "9223372036854775807");
  EXPECT_EQ(merged({{"updatedAt", max}}, {{"bike", "name", "X"}})["updatedAt"], max);
}

TEST(FieldMerge, ExtensionDataIsLimitedTo16384Bytes) {
  // {"loom":{"x":"..."}} is 17 bytes around the text.
  const auto bike_with_ext_bytes = [](std::size_t bytes) {
    // The size must be at least 17, or the unsigned subtraction wraps around.
    return Json{{"ext", {{"loom", {{"x", std::string(bytes - 17, 'a')}}}}}};
  };
  // Proves the 17 bytes of framing first, since the boundary checks below rest on it. The limit is
  // inclusive: 16384 passes and 16385 is refused.
  EXPECT_EQ(write_json(bike_with_ext_bytes(16384)["ext"]).size(), 16384u);
  EXPECT_FALSE(check_ext_size(bike_with_ext_bytes(16384)));
  const std::optional<Error> too_big = check_ext_size(bike_with_ext_bytes(16385));
  ASSERT_TRUE(too_big);
  EXPECT_EQ(too_big->message,
            "This bike's extra data would be 16385 bytes; the Corvantis Garage keeps at most 16 KB "
            "per bike. Remove some dyno points or boost rows.");
  EXPECT_FALSE(check_ext_size(Json::array()));
  EXPECT_FALSE(check_ext_size(Json::object()));

  // A merge that grows the extension past the limit is refused whole.
  Json rows = Json::array();
  // A row such as {"hp":100.1234,"rpm":1000,"tq":90.5678} is 39 bytes plus a comma, so sixty add
  // about 2400 to the 15000 already there and pass 16384.
  for (int i = 0; i < 60; ++i)
    rows.push_back({{"rpm", 1000 + i}, {"hp", 100.1234}, {"tq", 90.5678}});
  Json big = bike_with_ext_bytes(15000);
  auto result = merge_tune_fields(big, {{"ravolt", "engine.dyno.points", rows}}, kNow);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("This bike's extra data would be"), std::string::npos);
}

// A target that isn't an object is replaced by one, and the empty name between two dots is a key
// like any other. Clearing walks back up and drops each object it empties, down to a bare {}.
TEST(FieldMerge, SetObjectMemberMakesAndPrunesPaths) {
  Json target = 5;
  set_object_member(target, "a..b", Json(1));
  EXPECT_EQ(target, (Json{{"a", {{"", {{"b", 1}}}}}}));
  set_object_member(target, "a.x.y", std::nullopt);  // nothing there: no change
  EXPECT_EQ(target["a"][""]["b"], 1);
  set_object_member(target, "a..b", std::nullopt);
  EXPECT_EQ(target, Json::object());
}

}  // namespace
}  // namespace gearloom
