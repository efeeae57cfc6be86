// Tests of the fuel guidance: its lines, the injector check and the
// wideband scale.
#include "engine/models/fuel_guidance.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace gearloom {
namespace {

// Wraps the fields in a bike record at ext.loom.injectors, where the guidance looks for them.
Json injectors(const Json& fields) { return {{"ext", {{"loom", {{"injectors", fields}}}}}}; }

FuelChoice fuel(std::string key, double stoich) {
  FuelChoice choice;
  choice.key = std::move(key);
  choice.stoich = stoich;
  return choice;
}

constexpr const char* kOverLimit =
    "Injectors: peak duty would be about 88%, over your 85% limit. Bigger injectors, more fuel "
    "pressure or the upper injectors are needed before this fuel or boost.";

TEST(FuelGuidance, Lines) {
  // Starts from default mods and applies one change, so each row shows only what differs from a
  // stock bike.
  const auto mods_with = [](auto change) {
    BikeMods mods;
    change(mods);
    return mods;
  };
  // A fuel change gets a line whenever a ratio is set, even 1.0, which reads as 0% more; 0.8 reads
  // as (1 - 0.8) × 100 = 20% less. A stoich of 14.9 is close enough to petrol to need no scale
  // advice, while 9.8 gets one of two sentences depending on the wideband flag, which is on by
  // default.
  const struct {
    const char* name;
    BikeMods mods;
    std::vector<std::string> lines;
  } cases[] = {
      {"stock", BikeMods{}, {}},
      {"airflow",
       mods_with([](BikeMods& m) {
         // The parts only supply the text in brackets; the total comes from fuel_trim_pct, set
         // here to match 1 + 3.
         m.ve_parts = {{"short velocity stacks", 1}, {"full exhaust system", 3}};
         m.fuel_trim_pct = 4.0;
       }),
       {"Airflow mods (short velocity stacks +1%, full exhaust system +3%): start the fuel tables "
        "about +4.0% richer, then let the log-based fuel analysis correct it. Never leaner."}},
      {"same fuel volume",
       mods_with([](BikeMods& m) { m.fuel_flow_ratio = 1.0; }),
       {"Fuel change: about 0% more fuel by volume than the fuel the map was tuned on (same "
        "lambda)."}},
      {"less fuel",
       mods_with([](BikeMods& m) { m.fuel_flow_ratio = 0.8; }),
       {"Fuel change: about 20% less fuel by volume than the fuel the map was tuned on (same "
        "lambda)."}},
      {"stoich 14.9 reads as petrol",
       mods_with([](BikeMods& m) { m.fuel = fuel("gas93", 14.9); }),
       {}},
      {"E85 on a gasoline-scale wideband",
       mods_with([](BikeMods& m) { m.fuel = fuel("e85", 9.8); }),
       {"Your wideband reads gasoline-scale AFR: keep AFR targets on the 14.7 scale (lambda \u00d7 "
        "14.7). This fuel's own stoich is 9.80:1."}},
      {"E85 on a fuel-scale wideband",
       mods_with([](BikeMods& m) {
         m.fuel = fuel("e85", 9.8);
         m.wideband_gasoline_scale = false;
       }),
       {"Your logs read this fuel's own AFR (stoich 9.80:1): set AFR targets on that scale."}},
  };
  for (const auto& c : cases) {
    // The bike is empty, so these rows see no injector data and the check answers null.
    const Json guidance = fuel_guidance(Json::object(), c.mods);
    EXPECT_EQ(guidance["lines"], Json(c.lines)) << c.name;
    // The object is const, and a const lookup requires the key to exist, so the guidance has to
    // carry "injectors" with null instead of leaving it out.
    EXPECT_EQ(guidance["injectors"], nullptr) << c.name;
    EXPECT_EQ(guidance["starting_trim_pct"], c.mods.fuel_trim_pct) << c.name;
    EXPECT_EQ(guidance["fuel_flow_ratio"],
              c.mods.fuel_flow_ratio ? Json(*c.mods.fuel_flow_ratio) : Json(nullptr))
        << c.name;
  }
}

TEST(FuelGuidance, InjectorCheck) {
  // The estimate multiplies today's duty by the airflow, fuel and boost factors: 80 × 1.1 = 88,
  // and 30 × 1.5 × 2 = 90, where 14.7 psi of boost doubles the air. Reaching the limit still
  // passes, so 90 against 90 is ok; without a rider's limit it is 85. Flow scales with the square
  // root of the pressure ratio, 350 × √(4/3) ≈ 404, and stays as given when ratedBar is absent.
  // Higher pressure doesn't lower the duty estimate. A missing flow rate, a zero duty or a duty
  // given as text means no check.
  const struct {
    const char* name;
    Json fields;
    double ve_mul;
    std::optional<double> flow;
    std::optional<double> boost_psi;
    Json expected;  // "injectors", or null
    const char* line;
  } cases[] = {
      {"airflow over the default limit",
       {{"dutyTodayPct", 80}, {"ccMin", 350}},
       1.1,
       {},
       {},
       {{"duty_today_pct", 80.0},
        {"duty_estimate_pct", 88.0},
        {"max_duty_pct", 85.0},
        {"effective_cc_min", 350.0},
        {"ok", false}},
       kOverLimit},
      {"more fuel pressure",
       {{"dutyTodayPct", 50}, {"ccMin", 350}, {"fuelBar", 4}, {"ratedBar", 3}},
       1.0,
       {},
       {},
       {{"duty_today_pct", 50.0},
        {"duty_estimate_pct", 50.0},
        {"max_duty_pct", 85.0},
        {"effective_cc_min", 404.0},
        {"ok", true}},
       "Injectors: peak duty about 50% (limit 85%)."},
      {"fuel and boost scale the duty, the rider's limit holds",
       {{"dutyTodayPct", 30}, {"ccMin", 500}, {"maxDutyPct", 90}, {"fuelBar", 3}},
       1.0,
       1.5,
       14.7,
       {{"duty_today_pct", 30.0},
        {"duty_estimate_pct", 90.0},
        {"max_duty_pct", 90.0},
        {"effective_cc_min", 500.0},
        {"ok", true}},
       "Injectors: peak duty about 90% (limit 90%)."},
      {"no flow rate", {{"dutyTodayPct", 80}}, 1.0, {}, {}, nullptr, nullptr},
      {"a duty of 0", {{"dutyTodayPct", 0}, {"ccMin", 350}}, 1.0, {}, {}, nullptr, nullptr},
      {"a duty as text", {{"dutyTodayPct", "80"}, {"ccMin", 350}}, 1.0, {}, {}, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    BikeMods mods;
    mods.ve_mul = c.ve_mul;
    mods.fuel_flow_ratio = c.flow;
    mods.peak_boost_psi = c.boost_psi;
    const Json guidance = fuel_guidance(injectors(c.fields), mods);
    EXPECT_EQ(guidance["injectors"], c.expected) << c.name;
    const Json& lines = guidance["lines"];
    if (c.line == nullptr) {
      // Without an injector check, only a set fuel ratio could still add a line.
      EXPECT_EQ(lines.size(), c.flow ? 1u : 0u) << c.name;
    } else {
      // Must end the test when the list is empty, because back() on an empty array is undefined.
      // The injector line comes last, after the fuel-change line that the 1.5 ratio also produces.
      ASSERT_FALSE(lines.empty()) << c.name;
      EXPECT_EQ(lines.back(), c.line) << c.name;
    }
  }
}

}  // namespace
}  // namespace gearloom
