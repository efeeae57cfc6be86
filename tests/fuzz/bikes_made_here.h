// What a load of a local garage document keeps of the bikes made on this PC,
// whatever ids the document gives them, in the held account's "local" and
// in each "waiting" entry's: a bike is kept only under a local bike id
// (local_id.h), every first bike of its id in its account is kept under one,
// in the document's order (the held account's own waiting entry is that
// account's too), each entry under any other text id (a server bike's id,
// free text, upper case, empty, odd bytes) is counted as left out
// (DroppedEdits::local_foreign), a record of a write is kept only beside its
// bike or the rider's removal of it, and whatever the load left out is said
// in words, plain and bounded. The garage targets work out what the document asks for before the
// load and hold the load to it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/text.h"
#include "engine/garage/bike_json.h"
#include "engine/garage/garage.h"
#include "engine/garage/local_garage.h"
#include "engine/garage/local_id.h"
#include "engine/garage/pending_edits.h"
#include "tests/fuzz/fuzz_support.h"

namespace gearloom::fuzz {

// The ids of the bikes made here that a load must keep, and how many
// entries it must count as under an id that is no local bike id.
struct BikesMadeHere {
  std::vector<std::string> held;                            // in order
  std::map<std::string, std::vector<std::string>> waiting;  // by account, in order
  std::size_t foreign = 0;
};

inline BikesMadeHere expected_bikes_made_here(const Json& document) {
  BikesMadeHere expected;
  std::optional<std::string> account;
  if (const Json* owner = find_member(document, "account")) {
    const Json* id = find_member(*owner, "id");
    if (id != nullptr && id->is_string()) account = id->get<std::string>();
  }
  auto take = [&expected](const Json* list, std::set<std::string>& ids,
                          std::vector<std::string>& kept) {
    if (list == nullptr || !list->is_array()) return;
    for (const Json& bike : *list) {
      const std::string* id = bike_id_text(bike);
      if (id == nullptr) continue;  // no text id: left out, but not for its id's form
      if (!is_local_bike_id(*id)) {
        ++expected.foreign;
      } else if (ids.insert(*id).second) {
        kept.push_back(*id);
      }
    }
  };
  std::set<std::string> held_ids;
  take(find_member(document, "local"), held_ids, expected.held);
  const Json* waiting = find_member(document, "waiting");
  if (waiting == nullptr || !waiting->is_object()) return expected;
  for (auto it = waiting->begin(); it != waiting->end(); ++it) {
    if (!it.value().is_object()) continue;
    std::set<std::string> own_ids;
    std::set<std::string>& ids = account && *account == it.key() ? held_ids : own_ids;
    take(find_member(it.value(), "local"), ids, expected.waiting[it.key()]);
  }
  return expected;
}

inline std::vector<std::string> ids_of(const std::vector<Json>& bikes) {
  std::vector<std::string> ids;
  for (const Json& bike : bikes) {
    const std::string* id = bike_id_text(bike);
    require(id != nullptr, "a bike made here was kept without a text id");
    ids.push_back(*id);
  }
  return ids;
}

// Every bike made here that the Garage holds, the held account's and every
// waiting one's, stands under a local bike id.
inline void check_local_bike_ids(const GarageState& garage) {
  for (const std::string& id : ids_of(garage.local)) {
    require(is_local_bike_id(id), "a bike made here under an id that is no local bike id");
  }
  for (const auto& [account, changes] : garage.waiting) {
    for (const std::string& id : ids_of(changes.local)) {
      require(is_local_bike_id(id),
              "a waiting bike made here under an id that is no local bike id");
    }
  }
}

// Only the rider's removal removes a bike: every record of a write a load
// kept stands beside its bike made here or the bike's pending removal.
inline void check_kept_records(const GarageState& loaded) {
  auto check = [](const std::map<std::string, SendingBike>& sending,
                  const std::vector<Json>& local,
                  const std::map<std::string, std::vector<Edit>>& pending) {
    const std::vector<std::string> here = ids_of(local);
    for (const auto& [id, record] : sending) {
      const auto edits = pending.find(id);
      require(std::find(here.begin(), here.end(), id) != here.end() ||
                  (edits != pending.end() && removes_bike(edits->second)),
              "a record was kept with neither its bike nor a removal");
    }
  };
  check(loaded.sending, loaded.local, loaded.pending);
  for (const auto& [account, changes] : loaded.waiting) {
    check(changes.sending, changes.local, changes.pending);
  }
}

// The words that name what a load set aside are plain and bounded: no
// control byte of a name or an id reaches them, and however many bikes a
// file holds, at most ten of a kind are named.
inline void check_words(const DroppedEdits& dropped) {
  const std::string words = dropped.words();
  require(std::none_of(words.begin(), words.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }),
          "the words of a load hold a control byte");
  require(count_scalars(words) <= 60'000, "the words of a load are not bounded");
}

// The load of the document whose bikes made here `expected` tells kept
// exactly those, counted the others, and said in words what it left out.
inline void check_bikes_made_here(const BikesMadeHere& expected, const GarageState& loaded,
                                  const DroppedEdits& dropped) {
  check_local_bike_ids(loaded);
  require(ids_of(loaded.local) == expected.held,
          "the load kept other bikes made here than those under a local bike id");
  for (const auto& [account, changes] : loaded.waiting) {
    const auto wanted = expected.waiting.find(account);
    require(wanted != expected.waiting.end() && ids_of(changes.local) == wanted->second,
            "the load kept other waiting bikes made here than those under a local bike id");
  }
  for (const auto& [account, ids] : expected.waiting) {
    require(ids.empty() || loaded.waiting.count(account) != 0,
            "the load lost a waiting account's bikes made here");
  }
  require(dropped.local_foreign == expected.foreign,
          "the load did not count each bike made here under an id that is no local bike id");
  require(dropped.any() == !dropped.words().empty(), "what a load left out is not said in words");
  check_kept_records(loaded);
  check_words(dropped);
}

}  // namespace gearloom::fuzz
