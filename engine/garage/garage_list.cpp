// Building the merged Garage list, looking a bike up, and the list view.
#include "engine/garage/garage_list.h"

#include <functional>
#include <limits>
#include <string>
#include <unordered_set>
#include <utility>

#include "engine/core/fmt.h"
#include "engine/garage/bike_json.h"
#include "engine/garage/bike_read.h"
#include "engine/garage/garage_account.h"
#include "engine/garage/pending_edits.h"
#include "engine/models/field_merge.h"

namespace gearloom {
namespace {

// The pending edits of a bike id; nullptr when it has none.
const std::vector<Edit>* pending_of(const GarageState& garage, std::string_view id) {
  const auto it = garage.pending.find(std::string(id));
  return it == garage.pending.end() || it->second.empty() ? nullptr : &it->second;
}

// A server bike as the merged list holds it: with its pending edits when
// they apply, else as stored. `edited` holds the edited copy.
const Json& merged_server_bike(const GarageState& garage, const Json& bike, Json& edited) {
  const std::string* id = bike_id_text(bike);
  const std::vector<Edit>* edits = pending_of(garage, id != nullptr ? *id : std::string_view());
  if (edits == nullptr) return bike;
  // The bike's own "updatedAt" + 1 (1 without one): no clock is read here.
  const std::int64_t stamp = stamp_after(read_change_stamp(find_member(bike, "updatedAt")),
                                         std::numeric_limits<std::int64_t>::min());
  Result<Json> applied = apply_pending_edits(bike, *edits, stamp);
  if (!applied) return bike;  // an edit that no longer applies never hides the bike
  edited = std::move(applied).value();
  return edited;
}

// The "id" members already listed, compared as JSON values: texts by their
// bytes, other values by their written form (numbers by value, so 1 and 1.0
// are one id); a bike without an "id" is one more id of its own kind.
class ListedIds {
 public:
  // Adds the bike's id; answers false when it was listed already.
  bool add(const Json& bike) {
    const Json* id = find_member(bike, "id");
    if (id == nullptr) return !std::exchange(seen_none_, true);
    if (id->is_discarded()) return true;  // equals nothing, itself included
    if (id->is_string()) return texts_.insert(id->get<std::string>()).second;
    const std::string key = id->is_number() ? fmt_num(id->get<double>()) : write_json(*id);
    return (id->is_number() ? numbers_ : others_).insert(key).second;
  }

 private:
  std::unordered_set<std::string> texts_;
  std::unordered_set<std::string> numbers_;
  std::unordered_set<std::string> others_;
  bool seen_none_ = false;
};

// Whether this PC's pending edits remove the server bike from the list.
bool removed_here(const GarageState& garage, const Json& bike) {
  const std::string* id = bike_id_text(bike);
  const std::vector<Edit>* edits = pending_of(garage, id != nullptr ? *id : std::string_view());
  return edits != nullptr && removes_bike(*edits);
}

// Calls `visit` with every entry of the merged list, in order.
void for_each_merged_bike(const GarageState& garage,
                          const std::function<void(const Json&)>& visit) {
  ListedIds listed;
  for (const Json& bike : garage.bikes) {
    listed.add(bike);  // removed here, its id still hides a local copy
    if (removed_here(garage, bike)) continue;
    Json edited;
    visit(merged_server_bike(garage, bike, edited));
  }
  for (const Json& bike : garage.local) {
    if (listed.add(bike)) visit(bike);
  }
}

// The pending edits not yet sent (count_unsent_edits).
std::size_t count_pending(const GarageState& garage) {
  std::unordered_set<std::string_view> server_ids;
  for (const Json& bike : garage.bikes) server_ids.insert(*bike_id_text(bike));
  std::size_t count = 0;
  for (const auto& [id, edits] : garage.pending) {
    count += count_unsent_edits(edits, server_ids.count(id) != 0 || garage.sending.count(id) != 0);
  }
  return count;
}

// The ids of the bikes whose removal the last push's answer showed the
// server kept ("kept" of the last push record: texts; anything else there,
// as a hand-edited file may hold, names none).
std::unordered_set<std::string_view> kept_removal_ids(const GarageState& garage) {
  std::unordered_set<std::string_view> ids;
  const Json* kept = garage.last_sync ? find_member(*garage.last_sync, "kept") : nullptr;
  if (kept == nullptr || !kept->is_array()) return ids;
  for (const Json& id : *kept) {
    if (id.is_string()) ids.insert(id.get_ref<const std::string&>());
  }
  return ids;
}

Json list_entry(const Json& record, const std::unordered_set<std::string_view>& local_ids,
                const std::unordered_set<std::string_view>& kept_ids, const GarageState& garage) {
  const GarageBike bike = read_garage_bike(record);
  const auto pending = garage.pending.find(bike.id);
  Json entry = Json::object();
  entry["id"] = bike.id;
  entry["name"] = bike.name ? Json(*bike.name) : Json(nullptr);
  entry["make"] = bike.make;
  entry["model"] = bike.model;
  entry["year"] = bike.year ? Json(*bike.year) : Json(nullptr);
  entry["missing"] = bike.missing;
  entry["octane"] = bike.octane ? Json(*bike.octane) : Json(nullptr);
  entry["has_gearing"] = rpm_per_kmh_by_gear(bike).has_value();
  entry["local_only"] = local_ids.count(bike.id) != 0;
  entry["pending"] = pending == garage.pending.end() ? 0 : pending->second.size();
  if (kept_ids.count(bike.id) != 0) entry["kept"] = true;
  return entry;
}

Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// The ids of this PC's bikes that have a text id, as views into the Garage.
std::unordered_set<std::string_view> local_bike_ids(const GarageState& garage) {
  std::unordered_set<std::string_view> local_ids;
  for (const Json& bike : garage.local) {
    if (const std::string* id = bike_id_text(bike)) local_ids.insert(*id);
  }
  return local_ids;
}

}  // namespace

std::vector<Json> merged_garage_bikes(const GarageState& garage) {
  std::vector<Json> merged;
  merged.reserve(garage.bikes.size() + garage.local.size());
  for_each_merged_bike(garage, [&merged](const Json& bike) { merged.push_back(bike); });
  return merged;
}

std::size_t count_garage_bikes(const GarageState& garage) {
  ListedIds listed;
  std::size_t count = 0;
  for (const Json& bike : garage.bikes) {
    listed.add(bike);
    count += removed_here(garage, bike) ? 0 : 1;
  }
  for (const Json& bike : garage.local) count += listed.add(bike) ? 1 : 0;
  return count;
}

std::size_t count_unsynced(const GarageState& garage) {
  return garage.local.size() + count_pending(garage);
}

std::optional<Json> find_garage_bike(const GarageState& garage, std::string_view id) {
  // Pending edits never change an "id", so the first server bike with the id
  // is the first such entry of the merged list; a local bike can only be
  // found after every server bike, and an earlier local bike with the same
  // id is found first.
  for (const Json& bike : garage.bikes) {
    const std::string* bike_id = bike_id_text(bike);
    if (bike_id == nullptr || *bike_id != id) continue;
    if (removed_here(garage, bike)) return std::nullopt;
    Json edited;
    if (&merged_server_bike(garage, bike, edited) == &edited) return edited;
    return bike;
  }
  for (const Json& bike : garage.local) {
    const std::string* bike_id = bike_id_text(bike);
    if (bike_id != nullptr && *bike_id == id) return bike;
  }
  return std::nullopt;
}

Json list_garage_bikes(const GarageState& garage) {
  const std::unordered_set<std::string_view> local_ids = local_bike_ids(garage);
  const std::unordered_set<std::string_view> kept_ids = kept_removal_ids(garage);
  Json bikes = Json::array();
  for_each_merged_bike(garage, [&](const Json& bike) {
    bikes.push_back(list_entry(bike, local_ids, kept_ids, garage));
  });
  Json view = Json::object();
  view["pulled"] = garage.pulled;
  view["active"] = optional_text(garage.active);
  view["picked"] = optional_text(garage.picked);
  view["bikes"] = std::move(bikes);
  view["unsynced"] = count_unsynced(garage);
  view["last_sync"] = garage.last_sync ? *garage.last_sync : Json(nullptr);
  if (Json waiting = waiting_view(garage); !waiting.empty()) view["waiting"] = std::move(waiting);
  if (garage.file_note) view["file_note"] = *garage.file_note;
  return view;
}

}  // namespace gearloom
