// Tests of the fuel-mix check: what it refuses and with which sentence, and
// what the clean record keeps of the page's object.
#include "engine/models/fuel_mix.h"

#include <string>

#include <gtest/gtest.h>

namespace gearloom {
namespace {

// A mix the page would send, with one gallon of pump gas.
Json page_mix() {
  // This mix passes as it stands, so a test can alter one part and put the outcome down to that
  // part. Its "extra" member must not reach the record.
  return Json::parse(R"({"label": "E30 summer", "unit": "gal",
      "components": [{"id": "pump93", "name": "Pump 93", "amount": 1}],
      "result": {"afr": 13.2, "ethVolPct": 30},
      "inputs": {"tempF": 68}, "extra": "dropped"})");
}

// Both a refusal and a clear come back as null, but only the refusal is recorded as a failure.
Json checked(const Json& mix) {
  const Result<std::optional<Json>> record = check_fuel_mix(mix);
  EXPECT_TRUE(record) << record.error();
  if (!record || !record.value()) return nullptr;
  return *record.value();
}

TEST(FuelMix, RefusalsNameTheFirstFailingKey) {
  struct Case {
    const char* mix;
    const char* error;
  };
  // The rows follow the order of the checks: the mix's shape, the result, the two required
  // numbers, the ranges, and last the components. That is why the range rows can omit components
  // and still be refused for the range. Ranges are judged on the value as sent: 140.00001 would
  // round to an allowed 140. In the last row each component fails for its own reason: zero amount,
  // empty id, no id, amount too large, amount as text, not an object.
  const Case cases[] = {
      {R"([1])", "Fuel mix: bad result"},
      {R"("E85")", "Fuel mix: bad result"},
      {R"({})", "Fuel mix: no result"},
      {R"({"result": [13.2]})", "Fuel mix: no result"},
      {R"({"result": {"ethVolPct": 10}})", "Fuel mix: afr missing"},
      {R"({"result": {"afr": "13.2", "ethVolPct": 10}})", "Fuel mix: afr missing"},
      {R"({"result": {"afr": 13.2}})", "Fuel mix: ethVolPct missing"},
      {R"({"result": {"afr": 0.9, "ethVolPct": 10}})", "Fuel mix: afr = 0.9 is out of range"},
      {R"({"result": {"afr": 14, "ethVolPct": 10, "ron": 140.00001, "mon": 999}})",
       "Fuel mix: ron = 140.00001 is out of range"},
      {R"({"result": {"afr": 14, "ethVolPct": 10, "aki": 125, "ron": 150}})",
       "Fuel mix: ron = 150 is out of range"},
      {R"({"result": {"afr": 14, "ethVolPct": 100.5}})",
       "Fuel mix: ethVolPct = 100.5 is out of range"},
      {R"({"result": {"afr": 14, "ethVolPct": 10, "flowVsBase": 18446744073709551615}})",
       "Fuel mix: flowVsBase = 18446744073709551615 is out of range"},
      {R"({"result": {"afr": 14, "ethVolPct": 10}})", "Fuel mix: add at least one fuel"},
      {R"({"result": {"afr": 14, "ethVolPct": 10}, "components": [{"id": "a", "amount": 0},
          {"id": "", "amount": 1}, {"amount": 1}, {"id": "b", "amount": 10000},
          {"id": "c", "amount": "1"}, "x"]})",
       "Fuel mix: add at least one fuel"},
  };
  for (const Case& c : cases) {
    const Result<std::optional<Json>> record = check_fuel_mix(Json::parse(c.mix));
    ASSERT_FALSE(record) << c.mix;
    EXPECT_EQ(record.error(), c.error) << c.mix;
  }
  // Null is a request to clear and succeeds without a record, unlike an empty object, which is
  // refused for lacking a result.
  const Result<std::optional<Json>> clear = check_fuel_mix(nullptr);
  ASSERT_TRUE(clear);
  EXPECT_FALSE(clear.value());
}

TEST(FuelMix, TheRecordKeepsOnlyKnownMembersRoundedAndCut) {
  Json mix = page_mix();
  // Result numbers keep four places, so this becomes 14.1235, while inputs keep three and 68.12345
  // becomes 68.123. An input out of range, like the pumpAki of 105 below, is dropped silently
  // where a result value would refuse the whole mix.
  mix["result"]["afr"] = 14.123456;
  mix["result"]["aki"] = 93;
  mix["result"]["ron"] = 140;
  mix["result"]["note"] = "gone";
  mix["inputs"] = {{"tempF", 68.12345}, {"pumpAki", 105}, {"pumpEthPct", 10}, {"other", 1}};
  // Comparing the written text also pins the number form: amounts stay floats (1.0), a difference
  // that Json equality would not notice.
  EXPECT_EQ(
      write_json(checked(mix)),
      R"({"components":[{"amount":1.0,"id":"pump93","name":"Pump 93"}],)"
      R"("inputs":{"pumpEthPct":10.0,"tempF":68.123},"label":"E30 summer",)"
      R"("math":"Corvantis Trellan fuelmix.js 1.3.114",)"
      R"("result":{"afr":14.1235,"aki":93.0,"ethVolPct":30.0,"ron":140.0},"unit":"gal","v":1})");

  // Bounds are inclusive; inputs that all fail leave the member out.
  mix["result"] = {{"afr", 20}, {"ethVolPct", 0}};
  mix["inputs"] = {{"pumpAki", 105}, {"injCc", 49.9}};
  const Json edges = checked(mix);
  EXPECT_EQ(edges["result"], (Json{{"afr", 20.0}, {"ethVolPct", 0.0}}));
  EXPECT_FALSE(edges.contains("inputs"));
  mix["inputs"] = "x";
  EXPECT_FALSE(checked(mix).contains("inputs"));
}

TEST(FuelMix, ComponentsUnitAndLabel) {
  Json mix = page_mix();
  Json nine = Json::array();
  // Only the first eight entries are looked at, whether or not they are kept. With f0 dropped, f1
  // to f7 remain, so the seventh kept is f7.
  for (int i = 0; i < 9; ++i) nine.push_back({{"id", "f" + std::to_string(i)}, {"amount", 1}});
  mix["components"] = nine;
  EXPECT_EQ(checked(mix)["components"].size(), 8u);
  nine[0]["amount"] = 0;  // dropped, and the ninth is still never looked at
  mix["components"] = nine;
  const Json seven = checked(mix)["components"];
  ASSERT_EQ(seven.size(), 7u);
  EXPECT_EQ(seven[6]["id"], "f7");

  const std::string fifty(50, 'i');
  // Amounts are checked before rounding to three places: 9999.9996 is under the limit of 10000 yet
  // stored as 10000.0, and 0.0004 is above zero yet stored as 0.0. An id of one space counts as
  // present, and a name that isn't text becomes empty.
  mix["components"] = Json::parse(R"([{"id": " ", "amount": 9999.9996, "name": 5}])");
  mix["components"].push_back({{"id", fifty}, {"amount", 0.0004}, {"name", std::string(90, 'n')}});
  mix["components"].push_back({{"id", "e"}, {"amount", -1}});
  const Json parts = checked(mix)["components"];
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0], (Json{{"amount", 10000.0}, {"id", " "}, {"name", ""}}));
  // Ids are cut at 40 characters and names at 80; neither is refused for length.
  EXPECT_EQ(parts[1]["id"], fifty.substr(0, 40));
  EXPECT_EQ(parts[1]["amount"], 0.0);
  EXPECT_EQ(parts[1]["name"].get<std::string>().size(), 80u);

  struct UnitCase {
    Json unit;
    const char* stored;
  };
  // Units match exactly, so a small "l" isn't litres: like any value that isn't known, it falls
  // back to "gal".
  const UnitCase units[] = {{"L", "L"},         {"oz", "oz"},     {"l", "gal"},
                            {"gallons", "gal"}, {nullptr, "gal"}, {5, "gal"}};
  for (const UnitCase& u : units) {
    mix["unit"] = u.unit;
    EXPECT_EQ(checked(mix)["unit"], u.stored) << u.unit;
  }
  mix.erase("unit");
  EXPECT_EQ(checked(mix)["unit"], "gal");

  // Characters, not bytes: 81 two-byte letters keep 80.
  std::string accented;
  for (int i = 0; i < 81; ++i) accented += "\xC3\xA9";
  mix["label"] = accented;
  EXPECT_EQ(checked(mix)["label"], accented.substr(0, 160));
  // A label that isn't text is replaced by an empty one and doesn't refuse the mix.
  mix["label"] = 7;
  EXPECT_EQ(checked(mix)["label"], "");
}

}  // namespace
}  // namespace gearloom
