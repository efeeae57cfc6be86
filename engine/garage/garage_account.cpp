// Setting one account's changes aside and bringing another's back.
#include "engine/garage/garage_account.h"

#include <iterator>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/garage/bike_json.h"
#include "engine/garage/bike_view.h"
#include "engine/garage/pending_edits.h"

namespace gearloom {
namespace {

bool has_changes(const WaitingChanges& changes) {
  return !changes.local.empty() || !changes.pending.empty() || !changes.sending.empty() ||
         !changes.unsettled_creates.empty();
}

bool is_unclaimed(const GarageState& garage, const Json& bike) {
  const std::string* id = bike_id_text(bike);
  return id != nullptr && garage.unclaimed.count(*id) != 0;
}

// Moves the held account's changes out of the Garage; the bikes made while
// nobody was signed in stay, with their records.
WaitingChanges set_aside(GarageState& garage) {
  WaitingChanges aside;
  aside.name = garage.account_name;
  aside.pending = std::exchange(garage.pending, {});
  aside.last_sync = std::exchange(garage.last_sync, std::nullopt);
  aside.unsettled_creates = std::exchange(garage.unsettled_creates, {});
  std::vector<Json> staying;
  for (Json& bike : garage.local) {
    (is_unclaimed(garage, bike) ? staying : aside.local).push_back(std::move(bike));
  }
  garage.local = std::move(staying);
  for (auto it = garage.sending.begin(); it != garage.sending.end();) {
    if (garage.unclaimed.count(it->first) != 0) {
      ++it;
      continue;
    }
    aside.sending.insert(std::move(*it));
    it = garage.sending.erase(it);
  }
  return aside;
}

// The held account's server Garage is not the next account's: it goes,
// and the next account's comes with its answer.
void drop_server_garage(GarageState& garage) {
  garage.bikes = ServerBikes();
  garage.active.reset();
  garage.pulled = false;
}

// `later`'s changes joined to `into`'s: per bike, the earlier edits first
// and one edit per field; bikes and records whose id `into` has already
// keep its own first.
void join_changes(std::map<std::string, std::vector<Edit>>& pending, std::vector<Json>& local,
                  std::map<std::string, SendingBike>& sending, WaitingChanges&& later) {
  for (auto& [id, edits] : later.pending) {
    std::vector<Edit>& list = pending[id];
    list.insert(list.end(), std::make_move_iterator(edits.begin()),
                std::make_move_iterator(edits.end()));
    dedupe_pending_edits(list);
    give_way_to_later_changes(list);
  }
  std::unordered_set<std::string> ids;
  for (const Json& bike : local) {
    if (const std::string* id = bike_id_text(bike)) ids.insert(*id);
  }
  for (Json& bike : later.local) {
    const std::string* id = bike_id_text(bike);
    if (id == nullptr || ids.insert(*id).second) local.push_back(std::move(bike));
  }
  for (auto& [id, record] : later.sending) {
    const auto [held, made] = sending.try_emplace(id, std::move(record));
    if (!made) held->second.writes += record.writes;  // the copy of the earlier write stays
  }
}

// The account's waiting changes back in the Garage, before what it holds.
void bring_back(GarageState& garage, WaitingChanges&& waiting) {
  WaitingChanges held;
  held.pending = std::exchange(garage.pending, std::move(waiting.pending));
  held.local = std::exchange(garage.local, std::move(waiting.local));
  held.sending = std::exchange(garage.sending, std::move(waiting.sending));
  join_changes(garage.pending, garage.local, garage.sending, std::move(held));
  if (!garage.last_sync) garage.last_sync = std::move(waiting.last_sync);
  join_unsettled_creates(garage.unsettled_creates, std::move(waiting.unsettled_creates));
}

}  // namespace

void claim_garage(GarageState& garage, const std::string& account, const std::string& name) {
  const bool another = garage.account && *garage.account != account;
  if (another) {
    WaitingChanges aside = set_aside(garage);
    if (has_changes(aside)) {
      WaitingChanges& slot = garage.waiting[*garage.account];
      slot.name = aside.name;
      if (!slot.last_sync) slot.last_sync = std::exchange(aside.last_sync, std::nullopt);
      join_unsettled_creates(slot.unsettled_creates, std::move(aside.unsettled_creates));
      join_changes(slot.pending, slot.local, slot.sending, std::move(aside));
    }
    drop_server_garage(garage);
  }
  if (auto own = garage.waiting.find(account); own != garage.waiting.end()) {
    bring_back(garage, std::move(own->second));
    garage.waiting.erase(own);
  }
  garage.account = account;
  garage.account_name = name;
  garage.unclaimed.clear();
  if (another) refresh_picked_bike(garage);
}

void join_unsettled_creates(UnsettledCreates& into, UnsettledCreates&& more) {
  for (auto& [key, ids] : more) {
    std::vector<std::string>& held = into[key];
    if (held.empty()) {
      held = std::move(ids);
      continue;
    }
    std::unordered_set<std::string> known(held.begin(), held.end());
    for (std::string& id : ids) {
      if (known.insert(id).second) held.push_back(std::move(id));
    }
  }
}

bool holds_account(const GarageState& garage, const std::string& account) {
  return garage.account && *garage.account == account;
}

UnsettledCreates& unsettled_creates_of(GarageState& garage, const std::string& account,
                                       const std::string& name) {
  if (holds_account(garage, account)) return garage.unsettled_creates;
  WaitingChanges& waiting = garage.waiting[account];
  if (waiting.name.empty()) waiting.name = name;
  return waiting.unsettled_creates;
}

std::vector<std::string> unsettled_create_ids(const GarageState& garage) {
  std::vector<std::string> ids;
  auto add = [&ids](const UnsettledCreates& creates) {
    for (const auto& [key, sent] : creates) ids.insert(ids.end(), sent.begin(), sent.end());
  };
  add(garage.unsettled_creates);
  for (const auto& [account, changes] : garage.waiting) add(changes.unsettled_creates);
  return ids;
}

// As the held account's are counted, but that the account's server
// bikes are not here: a removal of a bike made here counts while a write's
// record of it waits.
std::size_t count_waiting(const WaitingChanges& changes) {
  std::size_t count = changes.local.size();
  for (const auto& [id, edits] : changes.pending) {
    count += count_unsent_edits(edits, changes.sending.count(id) != 0);
  }
  return count;
}

Json waiting_view(const GarageState& garage) {
  Json view = Json::array();
  for (const auto& [account, changes] : garage.waiting) {
    const std::size_t count = count_waiting(changes);
    if (count > 0) view.push_back(Json{{"changes", count}, {"name", changes.name}});
  }
  return view;
}

void release_moved_push(GarageState& garage, const std::string& account, const LocalPush& push,
                        bool went_out) {
  const auto waiting = garage.waiting.find(account);
  if (waiting == garage.waiting.end() || push.done) return;
  release_sending(waiting->second.sending, push, !went_out);
}

}  // namespace gearloom
