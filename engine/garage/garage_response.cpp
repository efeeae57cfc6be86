// The server garage response taken into the Garage.
#include "engine/garage/garage_response.h"

#include <iterator>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/garage/bike_changes.h"
#include "engine/garage/bike_json.h"
#include "engine/garage/bike_view.h"
#include "engine/garage/garage_list.h"
#include "engine/garage/local_base.h"
#include "engine/garage/pending_edits.h"

namespace gearloom {
namespace {

bool is_deleted(const Json& bike) {
  const Json* deleted = find_member(bike, "deleted");
  return deleted != nullptr && deleted->is_boolean() && deleted->get<bool>();
}

std::vector<Json> kept_bikes(const Json* bikes) {
  std::vector<Json> kept;
  if (bikes == nullptr || !bikes->is_array()) return kept;
  for (const Json& bike : *bikes) {
    if (bike_id_text(bike) != nullptr && !is_deleted(bike)) kept.push_back(bike);
  }
  return kept;
}

// The changes made here to bikes of this PC that a write carried follow
// each such bike the server now holds, as pending edits over its copy: the
// copy is the bike as it was sent, before them. A record no write carries
// any more is settled by this answer: the server holds the bike (its changes
// now wait over its copy), or it does not (the bike here holds every change,
// or was removed here before the server had it).
void follow_sent_bikes(GarageState& garage,
                       const std::unordered_set<std::string_view>& server_ids) {
  for (auto it = garage.sending.begin(); it != garage.sending.end();) {
    auto& [id, sending] = *it;
    if (server_ids.count(id) != 0 && !sending.changes.empty()) {
      std::vector<Edit>& pending = garage.pending[id];
      for (Edit& edit : sending.changes) pending.push_back(std::move(edit));
      sending.changes.clear();
      dedupe_pending_edits(pending);
    }
    it = sending.writes == 0 ? garage.sending.erase(it) : std::next(it);
  }
}

template <class Bikes>
std::unordered_set<std::string_view> ids_of(const Bikes& bikes) {
  std::unordered_set<std::string_view> ids;
  for (const Json& bike : bikes) ids.insert(*bike_id_text(bike));
  return ids;
}

void add_pending(GarageState& garage, const std::string& id, std::vector<Edit> edits) {
  if (edits.empty()) return;
  std::vector<Edit>& pending = garage.pending[id];
  for (Edit& edit : edits) pending.push_back(std::move(edit));
  dedupe_pending_edits(pending);
}

// The ids among `candidates` that the server bikes hold.
std::unordered_set<std::string_view> held_among(
    const ServerBikes& bikes, const std::unordered_set<std::string_view>& candidates) {
  std::unordered_set<std::string_view> held;
  for (const Json& bike : bikes) {
    const auto found = candidates.find(*bike_id_text(bike));
    if (found != candidates.end()) held.insert(*found);
  }
  return held;
}

// The bikes made here that the answer holds though no write of this
// program carried them: another program on this data folder sent them. The
// changes made here since their base go over the server's copy as pending
// edits, field by field, and so does a removal made here since the base of
// a bike the server did not hold before this answer; the server's values
// stay in every other field. A bike with no base (made since the file was
// last read or written, so no other program has had it) holds nothing the
// server's copy lacks. The bikes of this program's writes are settled by
// follow_sent_bikes. Called before the server bikes are replaced.
void follow_bikes_sent_elsewhere(GarageState& garage, const std::vector<Json>& answer,
                                 const std::unordered_set<std::string_view>& server_ids) {
  std::unordered_set<std::string_view> here;
  for (const Json& bike : garage.local) {
    const std::string* id = bike_id_text(bike);
    if (id == nullptr) continue;
    here.insert(*id);
    if (server_ids.count(*id) == 0 || garage.sending.count(*id) != 0) continue;
    if (const Json* base = find_local_base(garage, *id)) {
      add_pending(garage, *id, bike_changes_since(*base, bike));
    }
  }
  if (!garage.local_base) return;
  std::unordered_set<std::string_view> removed;
  for (const auto& [id, base] : *garage.local_base) {
    if (server_ids.count(id) != 0 && here.count(id) == 0 && garage.sending.count(id) == 0) {
      removed.insert(id);
    }
  }
  if (removed.empty()) return;
  const std::unordered_set<std::string_view> held_before = held_among(garage.bikes, removed);
  for (const Json& bike : answer) {
    const std::string& id = *bike_id_text(bike);
    if (removed.count(id) != 0 && held_before.count(id) == 0) {
      add_pending(garage, id, {removal_edit()});
    }
  }
}

}  // namespace

Result<Json> ingest_garage_response(GarageState& garage, const Json& response) {
  const Json* schema = find_member(response, "schema");
  if (schema == nullptr || !schema->is_string() ||
      schema->get_ref<const std::string&>() != kGarageSchema) {
    return make_error("Not a corvantis-garage-v1 response");
  }
  std::vector<Json> answer = kept_bikes(find_member(response, "bikes"));
  follow_bikes_sent_elsewhere(garage, answer, ids_of(answer));
  garage.bikes = std::move(answer);
  garage.active = non_empty_text(find_member(response, "active"));
  garage.pulled = true;
  const std::unordered_set<std::string_view> server_ids = ids_of(garage.bikes);
  follow_sent_bikes(garage, server_ids);
  forget_bases_of_server_bikes(garage);
  std::erase_if(garage.local, [&server_ids](const Json& bike) {
    const std::string* id = bike_id_text(bike);
    return id != nullptr && server_ids.count(*id) != 0;
  });
  refresh_picked_bike(garage);
  return list_garage_bikes(garage);
}

}  // namespace gearloom
