// The server garage response taken into the Garage.
#include "engine/garage/garage_response.h"

#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/garage/bike_changes.h"
#include "engine/garage/bike_json.h"
#include "engine/garage/bike_view.h"
#include "engine/garage/garage_list.h"
#include "engine/garage/pending_edits.h"

namespace gearloom {
namespace {

bool is_deleted(const Json& bike) {
  const Json* deleted = find_member(bike, "deleted");
  return deleted != nullptr && deleted->is_boolean() && deleted->get<bool>();
}

bool is_kept(const Json& bike) { return bike_id_text(bike) != nullptr && !is_deleted(bike); }

std::vector<Json> kept_bikes(const Json* bikes) {
  std::vector<Json> kept;
  if (bikes == nullptr || !bikes->is_array()) return kept;
  for (const Json& bike : *bikes) {
    if (is_kept(bike)) kept.push_back(bike);
  }
  return kept;
}

// The server's bikes by id, the first of each.
std::unordered_map<std::string_view, const Json*> index_bikes(const ServerBikes& bikes) {
  std::unordered_map<std::string_view, const Json*> index;
  for (const Json& bike : bikes) index.emplace(*bike_id_text(bike), &bike);
  return index;
}

// The changes of a bike made here as its pending edits, stamped as made by
// this act: each was made by the time the answer came, so none of them
// counts as older than an act that came before it.
void add_pending(GarageState& garage, const std::string& id, std::vector<Edit> edits) {
  if (edits.empty()) return;
  stamp_edits(edits, garage.clock_us);
  std::vector<Edit>& pending = garage.pending[id];
  for (Edit& edit : edits) pending.push_back(std::move(edit));
  dedupe_pending_edits(pending);
}

// A bike made here that the server holds with no record of the write that
// carried it: each field the bike here holds with another value than the
// server's copy, as the edit that sets it. A field the bike here lacks is
// left as the server holds it (the copy sent is not known, so a clear here
// cannot be told from a field set elsewhere).
std::vector<Edit> fields_held_otherwise(const Json& server, const Json& here) {
  std::vector<Edit> edits = bike_changes_since(server, here);
  std::erase_if(edits, [](const Edit& edit) { return edit.value.is_null(); });
  return edits;
}

// The bikes made here that the server now holds leave `local`: their
// changes since the copy a write sent (else the fields they hold otherwise
// than the server's copy) go over the server's copy as pending edits,
// field by field. Every record the answer settles goes: the server holds
// its bike, or no write carries it any more (the bike here holds every
// change). A record whose bike is no longer here stands for no removal:
// another program may have carried the bike and taken it out of `local`; a
// bike the rider removed left its pending removal, which stays.
void follow_bikes_made_here(GarageState& garage) {
  const auto server = index_bikes(garage.bikes);
  std::vector<Json> staying;
  for (Json& bike : garage.local) {
    const std::string* id = bike_id_text(bike);
    const auto held = id != nullptr ? server.find(*id) : server.end();
    if (held == server.end()) {
      staying.push_back(std::move(bike));
      continue;
    }
    const auto record = garage.sending.find(*id);
    if (record != garage.sending.end()) {
      add_pending(garage, *id, bike_changes_since(record->second.sent, bike));
    } else {
      add_pending(garage, *id, fields_held_otherwise(*held->second, bike));
    }
  }
  garage.local = std::move(staying);
  for (auto it = garage.sending.begin(); it != garage.sending.end();) {
    const bool held = server.count(it->first) != 0;
    it = held || it->second.writes == 0 ? garage.sending.erase(it) : std::next(it);
  }
}

}  // namespace

bool is_garage_response(const Json& response) {
  const Json* schema = find_member(response, "schema");
  return schema != nullptr && schema->is_string() &&
         schema->get_ref<const std::string&>() == kGarageSchema;
}

Result<Json> ingest_garage_response(GarageState& garage, const Json& response) {
  if (!is_garage_response(response)) return make_error("Not a corvantis-garage-v1 response");
  garage.bikes = kept_bikes(find_member(response, "bikes"));
  garage.active = non_empty_text(find_member(response, "active"));
  garage.pulled = true;
  follow_bikes_made_here(garage);
  refresh_picked_bike(garage);
  return list_garage_bikes(garage);
}

bool holds_unrecorded_bikes_made_here(const GarageState& garage, const Json& response) {
  if (garage.local.empty() || !is_garage_response(response)) return false;
  const Json* bikes = find_member(response, "bikes");
  if (bikes == nullptr || !bikes->is_array()) return false;
  std::unordered_map<std::string_view, bool> here;  // id: whether a record covers it
  for (const Json& bike : garage.local) {
    if (const std::string* id = bike_id_text(bike))
      here.emplace(*id, garage.sending.count(*id) != 0);
  }
  for (const Json& bike : *bikes) {
    if (!is_kept(bike)) continue;
    const auto found = here.find(*bike_id_text(bike));
    if (found != here.end() && !found->second) return true;
  }
  return false;
}

bool lists_bikes_readably(const Json& response) {
  const Json* bikes = find_member(response, "bikes");
  if (bikes == nullptr || !bikes->is_array()) return false;
  for (const Json& bike : *bikes) {
    if (bike_id_text(bike) == nullptr) return false;
  }
  return true;
}

}  // namespace gearloom
