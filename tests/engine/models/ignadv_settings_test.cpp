// Tests of reading the ignition-advance settings: the whole record or the
// defaults, never a mix.
#include "engine/models/ignadv_settings.h"

#include <gtest/gtest.h>

namespace gearloom {
namespace {

// Every field differs from its default.
Json all_fields() {
  // Since no value equals its default, a reader that silently fell back for one field would be
  // noticed. Some floating fields, such as knock_retard and coolant_max, are written as integers,
  // which the reader must accept. A new setting has to be added here, in the array form and in
  // both predicates below.
  return Json::parse(R"({"max_step_adv": 0.25, "max_total_adv": 1.5, "knock_retard": 2,
    "knock_retard_repeat": 2.5, "repeat_events": 4, "neighbor_retard": 0.75,
    "freeze_passes": 3, "model_retard_max": 1.25, "model_margin": 0.4, "min_samples": 30,
    "min_knock_rows": 25, "coolant_max": 95, "iat_max": 45, "afr_tolerance": 0.2,
    "logged_vs_map_tol": 0.6, "wot_tps": 85, "wot_min_pulls": 2, "decimals": 2,
    "sane_min": -15})");
}

Json all_fields_as_array() {
  // The same 19 values without names, so position alone decides which field each one fills. The
  // order must stay that of the object form above; index 9, for instance, is min_samples.
  return Json::parse(
      "[0.25, 1.5, 2, 2.5, 4, 0.75, 3, 1.25, 0.4, 30, 25, 95, 45, 0.2, 0.6, 85, 2, 2, -15]");
}

// The proposal tests rest on these defaults too, for example the 0.5° step, the 2.0° cap and the
// 20 samples, so a changed default affects their expected numbers.
bool is_defaults(const IgnAdvConfig& c) {
  return c.max_step_adv == 0.5 && c.max_total_adv == 2.0 && c.knock_retard == 1.0 &&
         c.knock_retard_repeat == 1.5 && c.repeat_events == 3 && c.neighbor_retard == 0.5 &&
         c.freeze_passes == 2 && c.model_retard_max == 1.0 && c.model_margin == 0.5 &&
         c.min_samples == 20 && c.min_knock_rows == 20 && c.coolant_max == 100.0 &&
         c.iat_max == 40.0 && c.afr_tolerance == 0.3 && c.logged_vs_map_tol == 0.5 &&
         c.wot_tps == 90.0 && c.wot_min_pulls == 3 && c.decimals == 1 && c.sane_min == -20.0;
}

// Exact comparison works even for values like 0.4, because the parsed number and the literal here
// round to the same double.
bool is_given(const IgnAdvConfig& c) {
  return c.max_step_adv == 0.25 && c.max_total_adv == 1.5 && c.knock_retard == 2.0 &&
         c.knock_retard_repeat == 2.5 && c.repeat_events == 4 && c.neighbor_retard == 0.75 &&
         c.freeze_passes == 3 && c.model_retard_max == 1.25 && c.model_margin == 0.4 &&
         c.min_samples == 30 && c.min_knock_rows == 25 && c.coolant_max == 95.0 &&
         c.iat_max == 45.0 && c.afr_tolerance == 0.2 && c.logged_vs_map_tol == 0.6 &&
         c.wot_tps == 85.0 && c.wot_min_pulls == 2 && c.decimals == 2 && c.sane_min == -15.0;
}

// Changes one member of an otherwise valid record. If the reader kept the 18 good fields and
// replaced just the bad one, the result would satisfy neither is_given nor is_defaults, so a mix
// cannot pass unnoticed.
Json with(const char* key, const Json& value) {
  Json config = all_fields();
  config[key] = value;
  return config;
}

Json without(const char* key) {
  Json config = all_fields();
  config.erase(key);
  return config;
}

// One unusable field discards the whole record. An unknown extra member does not.
TEST(IgnAdvSettings, ReadingsAsGivenOrDefaultsWhole) {
  Json extra = all_fields();
  extra["comment"] = "kept out";
  Json array_18 = all_fields_as_array();
  array_18.erase(array_18.size() - 1);
  Json array_20 = all_fields_as_array();
  array_20.push_back(1);
  Json array_float_count = all_fields_as_array();
  // Position 9 is the min_samples count. The value is still 30, so its floating type is the sole
  // reason for the rejection.
  array_float_count[9] = 30.0;
  struct Case {
    const char* name;
    Json args;
    bool given;  // else the defaults
  };
  // Counts must be integers: 20.0 is refused even though it is a whole number. A negative count is
  // refused too, and 4294967296 is one more than a 32-bit unsigned value can hold. Floating fields
  // take any number but not text, null or an array. The array form needs exactly 19 entries, so 18
  // and 20 both fall back.
  const Case cases[] = {
      {"no config", Json::object(), false},
      {"args not an object", Json::array({1}), false},
      {"null", Json{{"config", nullptr}}, false},
      {"text", Json{{"config", "fast"}}, false},
      {"number", Json{{"config", 3}}, false},
      {"bool", Json{{"config", true}}, false},
      {"empty object", Json{{"config", Json::object()}}, false},
      {"18 of 19 fields", Json{{"config", without("sane_min")}}, false},
      {"all fields", Json{{"config", all_fields()}}, true},
      {"extra member ignored", Json{{"config", extra}}, true},
      {"count as float", Json{{"config", with("min_samples", 20.0)}}, false},
      {"negative count", Json{{"config", with("min_samples", -1)}}, false},
      {"float field as text", Json{{"config", with("wot_tps", "90")}}, false},
      {"float field null", Json{{"config", with("iat_max", nullptr)}}, false},
      {"float field array", Json{{"config", with("iat_max", Json::array())}}, false},
      {"freeze_passes 2^32", Json{{"config", with("freeze_passes", 4294967296ull)}}, false},
      {"freeze_passes float", Json{{"config", with("freeze_passes", 2.0)}}, false},
      {"array form", Json{{"config", all_fields_as_array()}}, true},
      {"array of 18", Json{{"config", array_18}}, false},
      {"array of 20", Json{{"config", array_20}}, false},
      {"array with a float count", Json{{"config", array_float_count}}, false},
  };
  for (const Case& c : cases) {
    const IgnAdvConfig config = read_ign_adv_config(c.args);
    // The flag selects which predicate must hold.
    EXPECT_EQ(c.given ? is_given(config) : is_defaults(config), true) << c.name;
  }
}

// The type is checked but not the range: an integer is converted to 1.0, and a negative cap is
// kept as -2.0 without causing a fallback.
TEST(IgnAdvSettings, NumbersAreTakenAsGiven) {
  const IgnAdvConfig integer = read_ign_adv_config(Json{{"config", with("max_step_adv", 1)}});
  EXPECT_EQ(integer.max_step_adv, 1.0);
  const IgnAdvConfig negative = read_ign_adv_config(Json{{"config", with("max_total_adv", -2)}});
  EXPECT_EQ(negative.max_total_adv, -2.0);
  // The largest value that fits in 32 unsigned bits, one below the value rejected in the test
  // above. The sane_min of -15 confirms that the rest of the record was read as well.
  const IgnAdvConfig passes =
      read_ign_adv_config(Json{{"config", with("freeze_passes", 4294967295ull)}});
  EXPECT_EQ(passes.freeze_passes, 4294967295u);
  EXPECT_EQ(passes.sane_min, -15.0);
}

}  // namespace
}  // namespace gearloom
