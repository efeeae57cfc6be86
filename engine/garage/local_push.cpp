// Sending this PC's bikes and edits to the account's Garage.
#include "engine/garage/local_push.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/core/fmt.h"
#include "engine/garage/bike_json.h"
#include "engine/garage/bike_read.h"
#include "engine/garage/garage_list.h"
#include "engine/garage/garage_response.h"
#include "engine/garage/pending_edits.h"
#include "engine/models/field_merge.h"

namespace gearloom {
namespace {

Json failed_push(std::int64_t now_ms, const std::string& error) {
  return {{"at", now_ms}, {"error", error}, {"ok", false}};
}

void hold_back(LocalPush& out, std::string_view id, const std::string& sentence) {
  if (!out.held) out.held = fill("Bike {} was not sent: {}", {id, sentence});
}

std::unordered_map<std::string_view, const Json*> index_bikes(const ServerBikes& bikes) {
  std::unordered_map<std::string_view, const Json*> index;
  for (const Json& bike : bikes) index.emplace(*bike_id_text(bike), &bike);
  return index;
}

// Each server bike with pending edits, the edits applied; the lists of this
// PC's bikes wait.
void add_edited_bikes(const GarageState& garage, std::int64_t now_ms, LocalPush& out) {
  const auto server = index_bikes(garage.bikes);
  for (const auto& [id, edits] : garage.pending) {
    if (edits.empty()) continue;
    const auto bike = server.find(id);
    if (bike == server.end()) continue;
    Result<Json> edited = apply_pending_edits(*bike->second, edits, now_ms);
    if (!edited) {
      hold_back(out, id, edited.error());
      continue;
    }
    out.body["bikes"].push_back(std::move(edited).value());
    out.sent_edits.emplace(id, edits);
  }
}

// The bike a change was made to, as the rider last saw it: its copy in the
// Garage before the read (else a record of its id alone) with the change
// applied; {"id", "make", "model", "name", "year"}.
Json bike_shown(const Json* before, const std::string& id, const std::vector<Edit>& edits) {
  Json bike = before != nullptr ? *before : Json{{"id", id}};
  if (Result<Json> edited = apply_pending_edits(bike, edits, 0)) bike = std::move(edited).value();
  const GarageBike read = read_garage_bike(bike);
  return {{"id", id},
          {"make", read.make},
          {"model", read.model},
          {"name", read.name ? Json(*read.name) : Json(nullptr)},
          {"year", read.year ? Json(*read.year) : Json(nullptr)}};
}

// The read's answer shows the server no longer holds some bikes with
// changes waiting (removed elsewhere): the changes settle, as nothing can
// carry them, and leave `pending`. Answers the bikes whose field changes
// were so not sent, as the rider last saw them; a removal of a bike already
// gone is done and named nowhere. `before` holds the server's bikes as the
// Garage held them before the read. Linear in the bikes and the edits.
Json settle_changes_of_gone_bikes(GarageState& garage, const ServerBikes& before) {
  const auto server = index_bikes(garage.bikes);
  std::unordered_set<std::string_view> local;
  for (const Json& bike : garage.local) {
    if (const std::string* id = bike_id_text(bike)) local.insert(*id);
  }
  const auto earlier = index_bikes(before);
  Json gone = Json::array();
  for (auto it = garage.pending.begin(); it != garage.pending.end();) {
    const auto& [id, edits] = *it;
    if (edits.empty() || server.count(id) != 0 || local.count(id) != 0) {
      ++it;
      continue;
    }
    if (!std::all_of(edits.begin(), edits.end(), is_removal_edit)) {
      const auto seen = earlier.find(id);
      gone.push_back(bike_shown(seen != earlier.end() ? seen->second : nullptr, id, edits));
    }
    it = garage.pending.erase(it);
  }
  return gone;
}

// The bikes made on this PC that can be sent: objects with a text id.
std::size_t count_sendable(const std::vector<Json>& local) {
  std::size_t count = 0;
  for (const Json& bike : local) count += bike_id_text(bike) != nullptr ? 1 : 0;
  return count;
}

// Each bike made on this PC, stamped on a copy and within the size limit.
void add_local_bikes(const GarageState& garage, std::int64_t now_ms, LocalPush& out) {
  out.first_local = out.body["bikes"].size();
  for (const Json& bike : garage.local) {
    const std::string* id = bike_id_text(bike);
    if (id == nullptr) continue;
    Json stamped = bike;
    stamped["updatedAt"] = next_change_stamp(find_member(bike, "updatedAt"), now_ms);
    if (std::optional<Error> too_big = check_ext_size(stamped)) {
      hold_back(out, *id, too_big->message);
      continue;
    }
    out.body["bikes"].push_back(std::move(stamped));
  }
}

// How many bikes of the body the write removes (marked deleted), so that a
// sync that only removed says so.
std::size_t count_removals(std::span<const Json> bikes) {
  std::size_t removed = 0;
  for (const Json& bike : bikes) {
    const Json* deleted = find_member(bike, "deleted");
    if (deleted != nullptr && deleted->is_boolean() && deleted->get<bool>()) ++removed;
  }
  return removed;
}

Json push_answer(const GarageState& garage, const LocalPush& push, std::size_t sent,
                 std::size_t removed) {
  Json answer{{"garage", list_garage_bikes(garage)}, {"removed", removed}, {"sent", sent}};
  if (!push.gone.empty()) answer["gone"] = push.gone;
  return answer;
}

// Drops from `pending` the edits of the write whose answer is in: each
// edit of a list that is still, field by field, the very edit the write
// sent for that field (the same act: value and stamp; a field changed
// again meanwhile, even back to the value sent, waits as the newer act),
// and a list left empty. Answers the ids of the bikes whose removal this write
// carried and whose answer still lists them: the server has had the
// removal and kept the bike (its copy is newer, changed elsewhere), so the
// removal is settled like any sent edit and the bike is listed again. A
// removal made while the write waited is not among the edits it carried,
// so the read of the next push listing the bike leaves it waiting to be
// sent. Linear in the lists, n log n in a list's fields.
std::vector<std::string> clear_sent_edits(GarageState& garage,
                                          const std::map<std::string, std::vector<Edit>>& sent) {
  std::unordered_set<std::string_view> held;
  for (const Json& bike : garage.bikes) held.insert(*bike_id_text(bike));
  std::vector<std::string> kept;
  for (const auto& [id, edits] : sent) {
    const auto entry = garage.pending.find(id);
    if (entry == garage.pending.end()) continue;
    std::map<std::pair<std::string_view, std::string_view>, const Edit*> carried;
    for (const Edit& edit : edits) carried[{edit.ns, edit.key}] = &edit;
    bool removal_settled = false;
    std::erase_if(entry->second, [&](const Edit& edit) {
      const auto found = carried.find({edit.ns, edit.key});
      if (found == carried.end() || !(*found->second == edit)) return false;
      removal_settled = removal_settled || is_removal_edit(edit);
      return true;
    });
    if (removal_settled && held.count(id) != 0) kept.push_back(id);
    if (entry->second.empty()) garage.pending.erase(entry);
  }
  return kept;
}

std::vector<std::string> server_ids_of(const GarageState& garage) {
  std::vector<std::string> ids;
  ids.reserve(garage.bikes.size());
  for (const Json& bike : garage.bikes) ids.push_back(*bike_id_text(bike));
  return ids;
}

// The ids of this PC's bikes in the body, in order.
std::vector<std::string> own_bike_ids(const LocalPush& push) {
  std::vector<std::string> ids;
  const auto& sent = push.body["bikes"].get_ref<const Json::array_t&>();
  for (const Json& bike : std::span(sent).subspan(push.first_local)) {
    ids.push_back(*bike_id_text(bike));
  }
  return ids;
}

// This PC's bikes in the body are on their way: each record keeps the copy
// sent (SendingBike), or the copy of the write already on its way, whose
// answer may come last.
void mark_sending(GarageState& garage, const LocalPush& push) {
  const auto& sent = push.body["bikes"].get_ref<const Json::array_t&>();
  for (const Json& bike : std::span(sent).subspan(push.first_local)) {
    SendingBike& record = garage.sending[*bike_id_text(bike)];
    if (record.writes++ == 0) record.sent = bike;
  }
}

// The outcome of a write whose answer is in: every bike of this PC kept,
// and none held back.
Result<Json> judge_written(GarageState& garage, std::int64_t now_ms, const LocalPush& push) {
  const auto& sent_bikes = push.body["bikes"].get_ref<const Json::array_t&>();
  const std::vector<std::string> unkept =
      unkept_bike_ids(std::span(sent_bikes).subspan(push.first_local), server_ids_of(garage));
  if (!unkept.empty()) {
    garage.last_sync =
        failed_push(now_ms, fill("The Garage didn't keep {} bike(s)", {fmt_uint(unkept.size())}));
    return make_error("The Garage didn't keep every bike from this PC");
  }
  if (push.held) {
    garage.last_sync = failed_push(now_ms, *push.held);
    return make_error(*push.held);
  }
  const std::size_t sent = sent_bikes.size();
  garage.last_sync = Json{{"at", now_ms}, {"ok", true}, {"sent", sent}};
  return push_answer(garage, push, sent, count_removals(sent_bikes));
}

LocalPush finished(Result<Json> answer) {
  LocalPush push;
  push.done = std::move(answer);
  return push;
}

}  // namespace

LocalPush begin_local_push(GarageState& garage, std::int64_t now_ms, Result<Json> remote) {
  if (!remote) {
    garage.last_sync = failed_push(now_ms, remote.error());
    return finished(std::move(remote).take_error());
  }
  // Only a read that lists the bikes readably can show a bike gone from
  // the server; any other read is of no use to the push, as a read of
  // another schema is none.
  if (is_garage_response(remote.value()) && !lists_bikes_readably(remote.value())) {
    garage.last_sync = failed_push(now_ms, kUnexpectedGarageRead);
    return finished(make_error(kUnexpectedGarageRead));
  }
  const ServerBikes before = garage.bikes;  // shared, not copied
  if (Result<Json> taken = ingest_garage_response(garage, remote.value()); !taken) {
    return finished(std::move(taken).take_error());
  }

  LocalPush out;
  out.gone = settle_changes_of_gone_bikes(garage, before);
  out.body = {{"bikes", Json::array()}};
  add_edited_bikes(garage, now_ms, out);
  // The limit stands against adding bikes: a Garage the server already
  // holds past it still takes the edits of its bikes.
  const std::size_t own = count_sendable(garage.local);
  if (own > 0 && own + garage.bikes.size() > kMostGarageBikes) {
    return finished(
        make_error("The Corvantis Garage holds 20 bikes; remove a bike on this PC first"));
  }
  add_local_bikes(garage, now_ms, out);
  if (out.body["bikes"].empty()) {
    if (out.held) {
      garage.last_sync = failed_push(now_ms, *out.held);
      return finished(make_error(*out.held));
    }
    garage.last_sync = Json{{"at", now_ms}, {"ok", true}, {"sent", 0}};
    return finished(push_answer(garage, out, 0, 0));
  }
  mark_sending(garage, out);
  return out;
}

Result<Json> abandon_local_push(GarageState& garage, std::int64_t now_ms, const LocalPush& push,
                                const std::string& why) {
  if (push.done) return *push.done;
  release_sending(garage.sending, push, true);  // no server can hold a copy never sent
  garage.last_sync = failed_push(now_ms, why);
  return make_error(why);
}

void release_sending(std::map<std::string, SendingBike>& sending, const LocalPush& push,
                     bool settled) {
  for (const std::string& id : own_bike_ids(push)) {
    const auto it = sending.find(id);
    if (it == sending.end()) continue;
    if (it->second.writes > 0) --it->second.writes;
    if (it->second.writes == 0 && settled) sending.erase(it);
  }
}

bool carries_bikes_made_here(const LocalPush& push) {
  return !push.done && push.body["bikes"].size() > push.first_local;
}

Result<Json> finish_local_push(GarageState& garage, std::int64_t now_ms, const LocalPush& push,
                               Result<Json> answer) {
  if (push.done) return *push.done;
  if (!answer) {
    garage.last_sync = failed_push(now_ms, answer.error());
    release_sending(garage.sending, push, false);
    return std::move(answer).take_error();
  }
  if (Result<Json> taken = ingest_garage_response(garage, answer.value()); !taken) {
    release_sending(garage.sending, push, false);
    return std::move(taken).take_error();
  }
  const std::vector<std::string> kept = clear_sent_edits(garage, push.sent_edits);
  // The answer's intake has laid each bike's changes over the server's
  // copy, or the bike here holds them.
  release_sending(garage.sending, push, true);
  Result<Json> outcome = judge_written(garage, now_ms, push);
  if (!kept.empty()) {
    (*garage.last_sync)["kept"] = kept;
    if (outcome) outcome.value()["garage"] = list_garage_bikes(garage);
  }
  return outcome;
}

Result<Json> push_local_bikes(GarageState& garage, std::int64_t now_ms, const GarageReadFn& read,
                              const GarageWriteFn& write) {
  const LocalPush push = begin_local_push(garage, now_ms, read());
  if (push.done) return *push.done;
  return finish_local_push(garage, now_ms, push, write(push.body));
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
