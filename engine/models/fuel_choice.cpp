// The three sources of a bike's fuel, tried in order.
#include "engine/models/fuel_choice.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "engine/core/fmt.h"
#include "engine/models/fuel_grade.h"
#include "engine/models/fuel_table.h"
#include "engine/models/garage_field.h"

namespace gearloom {
namespace {

// Picks one fuel for a bike by trying three sources in a fixed order and stopping at the first one
// present. Each chooser settles on a fuel table key, then fills the other numbers from that key's
// row or from values the source itself holds. A saved mix that is not null gives a choice even
// when its numbers are missing, while the two later sources can end with none. Nothing is cached
// and the bike is only read.
double mix_number(const Json& mix, std::string_view name) {
  if (!mix.is_object()) return 0.0;
  const auto it = mix.find(name);
  return it != mix.end() && it->is_number() ? it->get<double>() : 0.0;
}

// Keeps a missing number apart from a real 0, which mix_number does not. The caller needs that
// difference to fall back to the table row.
std::optional<double> mix_optional(const Json& mix, std::string_view name) {
  if (!mix.is_object()) return std::nullopt;
  const auto it = mix.find(name);
  if (it == mix.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// The order of the tests decides: nitromethane in any amount wins, then methanol from 50, then
// ethanol, and octane counts only below 35 percent ethanol. A mix with 70 percent ethanol and an
// aki of 105 is therefore "e85", not "race100". With little ethanol, an aki of 91.5 misses 92 and
// gives "gas91".
std::string_view mix_fuel_key(double eth, double meoh, double nitro, std::optional<double> aki) {
  if (nitro > 0) return "nitromethane";
  if (meoh >= 50) return "methanol";
  if (eth >= 90) return "e98";
  if (eth >= 65) return "e85";
  if (eth >= 35) return "e50";
  if (!aki) return "gas93";
  if (*aki >= 99) return "race100";
  if (*aki >= 92) return "gas93";
  if (*aki >= 90) return "gas91";
  return "gas89";
}

FuelChoice choose_from_mix(const Json& bike, const Json& mix) {
  const double eth = mix_number(mix, "ethVolPct");
  const std::optional<double> aki = mix_optional(mix, "aki");
  const std::string_view key =
      mix_fuel_key(eth, mix_number(mix, "meohVolPct"), mix_number(mix, "nitroVolPct"), aki);
  const FuelProperties row = fuel_properties(key);
  FuelChoice choice;
  choice.eth_pct = eth;
  choice.key = std::string(key);
  choice.label =
      garage_text(bike, "loom", "fuelMix.label").value_or("Fuel mix E" + fmt_fixed(eth, 0));
  choice.source = "Fuel Mix trellan (saved for this bike)";
  // The cap applies to the saved number only: an aki of 105 becomes 100, but a methanol mix
  // without one takes the row's 111.
  choice.octane = aki ? std::min(*aki, 100.0) : row.octane;
  // The stoich saved with the mix describes the actual blend, so it goes before the row, which
  // only stands for the closest listed fuel.
  choice.stoich = mix_optional(mix, "afr").value_or(row.stoich);
  return choice;
}

struct GarageFuel {
  std::string_view type;
  std::string_view key;
  double octane;
  std::optional<double> eth_pct;
};

// Methanol and nitromethane keep their own rows: their stoichiometry sets
// how much more fuel the bike needs.
const std::array<GarageFuel, 8> kGarageFuels = {{
    {"pump91", "gas91", 91, 10.0},
    {"pump93", "gas93", 93, 10.0},
    {"race100", "race100", 100, std::nullopt},
    {"E85", "e85", 100, 85.0},
    {"race-E85", "e85", 100, 85.0},
    {"methanol", "methanol", 100, std::nullopt},
    {"nitromethane", "nitromethane", 100, std::nullopt},
    {"leaded-race", "race100", 100, std::nullopt},
}};

// The type must match the table exactly, including case. Octane comes from the Garage table and
// only stoich from the fuel row, so "methanol" gets octane 100 here although its row says 111.
std::optional<FuelChoice> choose_from_garage_type(const Json& bike, const std::string& type) {
  for (const GarageFuel& fuel : kGarageFuels) {
    if (fuel.type != type) continue;
    FuelChoice choice;
    choice.eth_pct = fuel.eth_pct;
    choice.key = std::string(fuel.key);
    const std::optional<std::string> product = garage_text(bike, "ravolt", "engine.fuel.product");
    choice.label = product ? type + " " + *product : type;
    choice.source = "Garage fuel (Ravolt / Trellan)";
    choice.octane = fuel.octane;
    choice.stoich = fuel_properties(fuel.key).stoich;
    return choice;
  }
  return std::nullopt;
}

std::optional<FuelChoice> choose_from_octane(const Json& bike) {
  const std::optional<BikeOctane> octane = read_bike_octane(bike);
  if (!octane) return std::nullopt;
  // A grade is missing only when no octane is passed in, which the return above rules out, so it
  // can be dereferenced below. The choice keeps the bike's own octane: 95 uses the "gas93" row but
  // stays 95.
  const std::optional<FuelGrade> grade = nearest_fuel_grade(octane->octane);
  FuelChoice choice;
  choice.key = grade->key;
  choice.label = fmt_num(octane->octane) + " octane";
  choice.source = octane->source;
  choice.octane = octane->octane;
  choice.stoich = fuel_properties(grade->key).stoich;
  return choice;
}

}  // namespace

std::optional<FuelChoice> choose_fuel(const Json& bike) {
  if (const Json* mix = garage_field(bike, "loom", "fuelMix.result")) {
    return choose_from_mix(bike, *mix);
  }
  if (const std::optional<std::string> type = garage_text(bike, "ravolt", "engine.fuel.type")) {
    return choose_from_garage_type(bike, *type);
  }
  return choose_from_octane(bike);
}

}  // namespace gearloom
