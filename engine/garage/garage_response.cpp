// The server garage response taken into the Garage.
#include "engine/garage/garage_response.h"

#include <iterator>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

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

}  // namespace

Result<Json> ingest_garage_response(GarageState& garage, const Json& response) {
  const Json* schema = find_member(response, "schema");
  if (schema == nullptr || !schema->is_string() ||
      schema->get_ref<const std::string&>() != kGarageSchema) {
    return make_error("Not a corvantis-garage-v1 response");
  }
  garage.bikes = kept_bikes(find_member(response, "bikes"));
  garage.active = non_empty_text(find_member(response, "active"));
  garage.pulled = true;
  std::unordered_set<std::string_view> server_ids;
  for (const Json& bike : garage.bikes) server_ids.insert(*bike_id_text(bike));
  follow_sent_bikes(garage, server_ids);
  std::erase_if(garage.local, [&server_ids](const Json& bike) {
    const std::string* id = bike_id_text(bike);
    return id != nullptr && server_ids.count(*id) != 0;
  });
  refresh_picked_bike(garage);
  return list_garage_bikes(garage);
}

}  // namespace gearloom
