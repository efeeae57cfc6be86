// Tests of the Garage field getters and the JSON forms of the model records.
#include "engine/models/garage_field.h"

#include <cmath>

#include <gtest/gtest.h>

#include "engine/models/engine_model.h"

namespace gearloom {
namespace {

// The namespace names an object under ext, and the dotted key is walked from there one segment at
// a time.
TEST(GarageField, WalksDottedKeysInsideTheNamespace) {
  // A copy of the value, or null when the getter finds nothing.
  const auto duration = [](const Json& engine) {
    const Json bike = {{"ext", {{"ravolt", {{"engine", engine}}}}}};
    const Json* value = garage_field(bike, "ravolt", "engine.cams.intake.durationDeg");
    // The getter's pointer leads into bike, which dies when the lambda returns, so the value must
    // be copied out here.
    return value == nullptr ? Json(nullptr) : *value;
  };
  EXPECT_TRUE(duration(Json::object()).is_null());
  // A number where an object is needed ends the walk with nothing found.
  EXPECT_TRUE(duration(5).is_null());
  // The lambda gives null both for a missing value and for a stored null, so this check accepts
  // either.
  EXPECT_TRUE(duration({{"cams", {{"intake", {{"durationDeg", nullptr}}}}}}).is_null());
  EXPECT_EQ(duration({{"cams", {{"intake", {{"durationDeg", 300}}}}}}), 300);

  // Namespace "bike" reads the top level of the record, while the others read under ext. Text must
  // be a non-empty string: "" and 5 both give nothing.
  const Json bike = {{"make", "Honda"}, {"ext", {{"loom", {{"a", ""}, {"b", 5}, {"c", "short"}}}}}};
  EXPECT_EQ(*garage_field(bike, "bike", "make"), "Honda");
  EXPECT_EQ(garage_field(bike, "dovar", "make"), nullptr);
  EXPECT_FALSE(garage_text(bike, "loom", "a"));
  EXPECT_FALSE(garage_text(bike, "loom", "b"));
  EXPECT_EQ(garage_text(bike, "loom", "c"), "short");
  EXPECT_EQ(garage_field(Json::array(), "bike", "make"), nullptr);
}

TEST(GarageField, ForcedInductionNumbersArePositive) {
  const auto peak = [](const Json& value) {
    return forced_induction_number(
        {{"ext", {{"ravolt", {{"engine", {{"forcedInduction", {{"peakBoostPsi", value}}}}}}}}}},
        "peakBoostPsi");
  };
  // Zero is refused along with negatives, and the string "8" is not converted.
  EXPECT_FALSE(peak(0));
  EXPECT_FALSE(peak(-3));
  EXPECT_FALSE(peak("8"));
  EXPECT_EQ(peak(8), 8);
}

TEST(GarageField, BoostPointsKeepOnlyNumericPairs) {
  const Json points = Json::parse(
      R"([{"rpm": 3000, "psi": 2}, {"rpm": 5000}, 7, {"rpm": "6000", "psi": 5}, {"rpm": 8000, "psi": 9.5}])");
  // Of five entries only the first and last carry both numbers. A missing psi, a bare 7 and the
  // string "6000" each drop their own entry without failing the list.
  EXPECT_EQ(read_boost_points(points),
            (std::vector<std::pair<double, double>>{{3000, 2}, {8000, 9.5}}));
  EXPECT_TRUE(read_boost_points(Json::object()).empty());
}

TEST(EngineModelRecords, CopiesAreIndependentAndWritersShowNull) {
  EngineModel model;
  model.chamber = "tumble";
  model.mods = SparkMods{};
  model.mods->fi =
      BoostSettings{"turbo", 10, std::nullopt, 6000.0, std::nullopt, {{3000, 2}}, 12000};
  EngineModel copy = copy_engine_model(model);
  copy.chamber = "twovalve";
  // Changing a nested point proves the copy is deep: the source must still read 2.
  copy.mods->fi->by_rpm[0].second = 9;
  EXPECT_EQ(model.chamber, "tumble");
  EXPECT_EQ(model.mods->fi->by_rpm[0].second, 2);

  BoostSettings fi = *model.mods->fi;
  // JSON has no not-a-number, so this psi must come out as null while its rpm of 4000 stays.
  fi.by_rpm.emplace_back(4000, std::nan(""));
  EXPECT_EQ(write_json(write_boost_settings(fi)),
            R"({"by_rpm":[[3000.0,2.0],[4000.0,null]],"full_boost_rpm":6000.0,"kind":"turbo",)"
            R"("redline":12000.0,"spool_rpm":null,"spring_psi":null,"target_psi":10.0})");
  EXPECT_TRUE(write_boost_settings(std::nullopt).is_null());
  EXPECT_EQ(write_json(write_nitrous_settings(NitrousSettings{50, std::nullopt, 0.8})),
            R"({"activation_rpm":null,"max_frac":0.8,"shot_hp":50.0})");
}

}  // namespace
}  // namespace gearloom
