// Checking the page's fuel mix and rebuilding it as a clean record.
#include "engine/models/fuel_mix.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "engine/core/fmt.h"
#include "engine/core/round.h"
#include "engine/core/text.h"

namespace gearloom {
namespace {

// Rebuilds a fuel mix from scratch, copying only the members it knows, so everything else in the
// object given is left behind. The blend result is strict: a bad number there refuses the whole
// mix. Components and inputs are lenient: an unfit entry is dropped without a word, and the mix is
// refused only when no component remains. Two tables of number rules hold the limits, and numbers
// are tested as they came and rounded afterwards.
struct NumberRule {
  const char* key;
  double lowest;
  double highest;
  bool required = false;
};

// In the order they are checked; the first failing key is the one reported.
constexpr std::array kResultRules = {
    NumberRule{"afr", 1, 20, true},
    NumberRule{"aki", 60, 130},
    NumberRule{"ron", 60, 140},
    NumberRule{"mon", 60, 130},
    NumberRule{"ethVolPct", 0, 100, true},
    NumberRule{"meohVolPct", 0, 100},
    NumberRule{"nitroVolPct", 0, 100},
    NumberRule{"rho", 0.5, 1.5},
    NumberRule{"mjL", 5, 40},
    NumberRule{"lhvMJkg", 5, 50},
    NumberRule{"flowVsBase", 0.3, 5},
    NumberRule{"baseEthPct", 0, 100},
};

// None of these is required, and a number outside its range is left out rather than reported: a
// tempF of 200 is missing from the record, but the mix is still accepted.
constexpr std::array kInputRules = {
    NumberRule{"tempF", -40, 160},       NumberRule{"boosterOz", 0, 20},
    NumberRule{"pumpAki", 80, 100},      NumberRule{"pumpEthPct", 0, 15},
    NumberRule{"lambdaToday", 0.6, 1.2}, NumberRule{"lambdaNew", 0.6, 1.2},
    NumberRule{"injCc", 50, 3000},       NumberRule{"dutyToday", 1, 100},
    NumberRule{"maxDuty", 50, 100},
};

constexpr std::size_t kMostComponents = 8;
constexpr std::size_t kIdChars = 40;
constexpr std::size_t kTextChars = 80;
// This bound is exclusive, unlike those of the rule tables: an amount of exactly 10000 is dropped.
constexpr double kMostAmount = 10000;
constexpr double kResultScale = 1e4;  // four decimal places
constexpr double kInputScale = 1e3;   // three decimal places

// A member holding null gives a pointer to that null, not nullptr, so callers still check the kind
// of the value.
const Json* member(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool within(const NumberRule& rule, double x) {
  return std::isfinite(x) && x >= rule.lowest && x <= rule.highest;
}

// The number as it came: integers by their digits, floats in their shortest
// plain form.
std::string received_text(const Json& number) {
  // Unsigned has to be asked first, because the JSON library also counts unsigned numbers as
  // integers, and one above 2^63 - 1 would not fit the signed form.
  if (number.is_number_unsigned()) return fmt_uint(number.get<std::uint64_t>());
  if (number.is_number_integer()) return fmt_int(number.get<std::int64_t>());
  return fmt_num(number.get<double>());
}

Result<Json> check_result(const Json& result) {
  Json clean = Json::object();
  for (const NumberRule& rule : kResultRules) {
    const Json* value = member(result, rule.key);
    // A value of the wrong kind is treated like a missing one. An "afr" sent as text is reported
    // as missing, while an "aki" sent as text is just left out.
    if (value == nullptr || !value->is_number()) {
      if (rule.required) return make_error(fill("Fuel mix: {} missing", {rule.key}));
      continue;
    }
    const double x = value->get<double>();
    // Tested before rounding, so an ethVolPct of 100.00001 is refused although it would round to
    // 100. The message shows the number as received for the same reason.
    if (!within(rule, x)) {
      return make_error(
          fill("Fuel mix: {} = {} is out of range", {rule.key, received_text(*value)}));
    }
    clean[rule.key] = round_to(x, kResultScale);
  }
  return clean;
}

// Anything but a string becomes empty text. For a component's id that drops the component; a label
// or name is simply stored empty.
std::string text_cut(const Json* value, std::size_t chars) {
  if (value == nullptr || !value->is_string()) return {};
  return truncate_chars(value->get_ref<const std::string&>(), chars);
}

Json kept_components(const Json* list) {
  Json kept = Json::array();
  if (list == nullptr || !list->is_array()) return kept;
  // The limit is on entries looked at, not on entries kept: if the first eight are unfit, a good
  // ninth one is not reached and the list stays empty.
  const std::size_t looked_at = std::min(list->size(), kMostComponents);
  for (std::size_t i = 0; i < looked_at; ++i) {
    const Json& entry = (*list)[i];
    if (!entry.is_object()) continue;
    std::string id = text_cut(member(entry, "id"), kIdChars);
    const Json* amount = member(entry, "amount");
    if (id.empty() || amount == nullptr || !amount->is_number()) continue;
    const double x = amount->get<double>();
    if (!std::isfinite(x) || !(x > 0) || !(x < kMostAmount)) continue;
    kept.push_back({{"amount", round_to(x, kInputScale)},
                    {"id", std::move(id)},
                    {"name", text_cut(member(entry, "name"), kTextChars)}});
  }
  return kept;
}

// Only the exact texts "L" and "oz" are kept; a missing unit, another kind of value or another
// spelling such as "l" becomes "gal".
std::string unit_of(const Json* unit) {
  if (unit != nullptr && unit->is_string()) {
    const std::string& text = unit->get_ref<const std::string&>();
    if (text == "L" || text == "oz") return text;
  }
  return "gal";
}

Json kept_inputs(const Json* inputs) {
  Json kept = Json::object();
  if (inputs == nullptr || !inputs->is_object()) return kept;
  for (const NumberRule& rule : kInputRules) {
    const Json* value = member(*inputs, rule.key);
    if (value == nullptr || !value->is_number()) continue;
    const double x = value->get<double>();
    if (within(rule, x)) kept[rule.key] = round_to(x, kInputScale);
  }
  return kept;
}

}  // namespace

// An empty optional is a success, not a failure: callers must tell it apart from an error, since
// it stands for clearing the saved mix.
Result<std::optional<Json>> check_fuel_mix(const Json& mix) {
  if (mix.is_null()) return std::optional<Json>();
  if (!mix.is_object()) return make_error("Fuel mix: bad result");
  const Json* result = member(mix, "result");
  if (result == nullptr || !result->is_object()) return make_error("Fuel mix: no result");
  Result<Json> clean_result = check_result(*result);
  if (!clean_result) return std::move(clean_result).take_error();
  Json components = kept_components(member(mix, "components"));
  // Checked after the filtering, so a list with nothing but unfit entries is refused like an empty
  // one. The result is checked earlier, so its error is reported first when both are wrong.
  if (components.empty()) return make_error("Fuel mix: add at least one fuel");

  Json record = Json::object();
  record["v"] = 1;
  record["components"] = std::move(components);
  record["unit"] = unit_of(member(mix, "unit"));
  record["label"] = text_cut(member(mix, "label"), kTextChars);
  record["result"] = std::move(clean_result).value();
  record["math"] = kFuelMixMath;
  // The member is left out when no input passed, so readers must expect it to be missing.
  if (Json inputs = kept_inputs(member(mix, "inputs")); !inputs.empty()) {
    record["inputs"] = std::move(inputs);
  }
  return std::optional<Json>(std::move(record));
}

}  // namespace gearloom
