// The copies the bikes made here are told from.
#include "engine/garage/local_base.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/garage/bike_json.h"

namespace gearloom {
namespace {

// Builds, trims and searches the shared map from bike id to base copy. Both builders take the held
// local bikes before the waiting accounts' ones, and try_emplace lets the first bike of an id win;
// bikes without a text id are left out. Trimming installs a new map instead of erasing from the
// old one, so other holders of the shared pointer see no change.
void add_bikes(std::map<std::string, Json>& base, const std::vector<Json>& bikes) {
  for (const Json& bike : bikes) {
    if (const std::string* id = bike_id_text(bike)) base.try_emplace(*id, bike);
  }
}

void move_bikes(std::map<std::string, Json>& base, std::vector<Json>&& bikes) {
  for (Json& bike : bikes) {
    const std::string* id = bike_id_text(bike);
    if (id == nullptr) continue;
    std::string key = *id;  // taken before the bike is moved
    base.try_emplace(std::move(key), std::move(bike));
  }
}

}  // namespace

LocalBase local_base_of(const GarageState& garage) {
  auto base = std::make_shared<std::map<std::string, Json>>();
  add_bikes(*base, garage.local);
  for (const auto& [account, changes] : garage.waiting) add_bikes(*base, changes.local);
  return base;
}

// The vectors keep their length but their bikes are moved from, so the Garage's local lists must
// not be read afterwards.
LocalBase take_local_base(GarageState&& garage) {
  auto base = std::make_shared<std::map<std::string, Json>>();
  move_bikes(*base, std::move(garage.local));
  for (auto& [account, changes] : garage.waiting) move_bikes(*base, std::move(changes.local));
  return base;
}

void forget_bases_of_server_bikes(GarageState& garage) {
  if (!garage.local_base || garage.local_base->empty()) return;
  // The views point into the ids of garage.bikes, which stays unchanged while they are in use.
  std::unordered_set<std::string_view> held;
  for (const Json& bike : garage.bikes) {
    const std::string* id = bike_id_text(bike);
    if (id != nullptr && garage.local_base->count(*id) != 0) held.insert(*id);
  }
  if (held.empty()) return;
  auto kept = std::make_shared<std::map<std::string, Json>>();
  for (const auto& [id, bike] : *garage.local_base) {
    if (held.count(id) == 0) kept->emplace(id, bike);
  }
  garage.local_base = std::move(kept);
}

// The pointer reaches into the shared map and lasts only as long as some holder keeps that map;
// replacing garage.local_base can end it.
const Json* find_local_base(const GarageState& garage, const std::string& id) {
  if (!garage.local_base) return nullptr;
  const auto found = garage.local_base->find(id);
  return found == garage.local_base->end() ? nullptr : &found->second;
}

}  // namespace gearloom
