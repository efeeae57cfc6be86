// Sending this PC's bikes and edits to the account's Garage.
#include "engine/garage/local_push.h"

#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/core/fmt.h"
#include "engine/garage/bike_json.h"
#include "engine/garage/garage_list.h"
#include "engine/garage/garage_response.h"
#include "engine/garage/pending_edits.h"
#include "engine/models/field_merge.h"

namespace gearloom {
namespace {

// What one push sends and what it clears once the server has the body.
struct Outgoing {
  Json bikes = Json::array();
  std::size_t first_local = 0;      // where this PC's own bikes begin in `bikes`
  std::vector<std::string> clear;   // pending lists to drop after the write
  std::optional<std::string> held;  // the sentence of the first bike held back
};

Json failed_push(std::int64_t now_ms, const std::string& error) {
  return {{"at", now_ms}, {"error", error}, {"ok", false}};
}

void hold_back(Outgoing& out, std::string_view id, const std::string& sentence) {
  if (!out.held) out.held = fill("Bike {} was not sent: {}", {id, sentence});
}

// Each server bike with pending edits, the edits applied; lists of bikes
// neither list holds are cleared, those of this PC's bikes wait.
void add_edited_bikes(const GarageState& garage, std::int64_t now_ms, Outgoing& out) {
  std::unordered_map<std::string_view, const Json*> server;
  for (const Json& bike : garage.bikes) server.emplace(*bike_id_text(bike), &bike);
  std::unordered_set<std::string_view> local;
  for (const Json& bike : garage.local) {
    if (const std::string* id = bike_id_text(bike)) local.insert(*id);
  }
  for (const auto& [id, edits] : garage.pending) {
    if (edits.empty()) continue;
    if (const auto bike = server.find(id); bike != server.end()) {
      Result<Json> edited = apply_pending_edits(*bike->second, edits, now_ms);
      if (!edited) {
        hold_back(out, id, edited.error());
        continue;
      }
      out.bikes.push_back(std::move(edited).value());
      out.clear.push_back(id);
    } else if (local.count(id) == 0) {
      out.clear.push_back(id);
    }
  }
}

// The bikes made on this PC that can be sent: objects with a text id.
std::size_t count_sendable(const std::vector<Json>& local) {
  std::size_t count = 0;
  for (const Json& bike : local) count += bike_id_text(bike) != nullptr ? 1 : 0;
  return count;
}

// Each bike made on this PC, stamped on a copy and within the size limit.
void add_local_bikes(const GarageState& garage, std::int64_t now_ms, Outgoing& out) {
  out.first_local = out.bikes.size();
  for (const Json& bike : garage.local) {
    const std::string* id = bike_id_text(bike);
    if (id == nullptr) continue;
    Json stamped = bike;
    stamped["updatedAt"] = next_change_stamp(find_member(bike, "updatedAt"), now_ms);
    if (std::optional<Error> too_big = check_ext_size(stamped)) {
      hold_back(out, *id, too_big->message);
      continue;
    }
    out.bikes.push_back(std::move(stamped));
  }
}

Json push_answer(const GarageState& garage, std::size_t sent) {
  return {{"garage", list_garage_bikes(garage)}, {"sent", sent}};
}

std::vector<std::string> server_ids_of(const GarageState& garage) {
  std::vector<std::string> ids;
  ids.reserve(garage.bikes.size());
  for (const Json& bike : garage.bikes) ids.push_back(*bike_id_text(bike));
  return ids;
}

}  // namespace

Result<Json> push_local_bikes(GarageState& garage, std::int64_t now_ms, const GarageReadFn& read,
                              const GarageWriteFn& write) {
  Result<Json> remote = read();
  if (!remote) {
    garage.last_sync = failed_push(now_ms, remote.error());
    return std::move(remote).take_error();
  }
  if (Result<Json> taken = ingest_garage_response(garage, remote.value()); !taken) {
    return std::move(taken).take_error();
  }

  Outgoing out;
  add_edited_bikes(garage, now_ms, out);
  if (count_sendable(garage.local) + garage.bikes.size() > kMostGarageBikes) {
    return make_error("The Corvantis Garage holds 20 bikes; remove a bike on this PC first");
  }
  add_local_bikes(garage, now_ms, out);
  const std::size_t sent = out.bikes.size();
  if (sent == 0) {
    if (out.held) {
      garage.last_sync = failed_push(now_ms, *out.held);
      return make_error(*out.held);
    }
    garage.last_sync = Json{{"at", now_ms}, {"ok", true}, {"sent", 0}};
    return push_answer(garage, 0);
  }

  const Json body = {{"bikes", std::move(out.bikes)}};
  Result<Json> answer = write(body);
  if (!answer) {
    garage.last_sync = failed_push(now_ms, answer.error());
    return std::move(answer).take_error();
  }
  for (const std::string& id : out.clear) garage.pending.erase(id);
  if (Result<Json> taken = ingest_garage_response(garage, answer.value()); !taken) {
    return std::move(taken).take_error();
  }
  const auto& sent_bikes = body["bikes"].get_ref<const Json::array_t&>();
  const std::vector<std::string> unkept =
      unkept_bike_ids(std::span(sent_bikes).subspan(out.first_local), server_ids_of(garage));
  if (!unkept.empty()) {
    garage.last_sync =
        failed_push(now_ms, fill("The Garage didn't keep {} bike(s)", {fmt_uint(unkept.size())}));
    return make_error("The Garage didn't keep every bike from this PC");
  }
  if (out.held) {
    garage.last_sync = failed_push(now_ms, *out.held);
    return make_error(*out.held);
  }
  garage.last_sync = Json{{"at", now_ms}, {"ok", true}, {"sent", sent}};
  return push_answer(garage, sent);
}

std::vector<std::string> unkept_bike_ids(std::span<const Json> bikes,
                                         std::span<const std::string> server_ids) {
  const std::unordered_set<std::string_view> kept(server_ids.begin(), server_ids.end());
  std::vector<std::string> unkept;
  for (const Json& bike : bikes) {
    const std::string* id = bike_id_text(bike);
    if (id != nullptr && kept.count(*id) == 0) unkept.push_back(*id);
  }
  return unkept;
}

}  // namespace gearloom
