// Writing and reading the local garage document.
#include "engine/garage/local_garage.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "engine/core/fmt.h"
#include "engine/core/text.h"
#include "engine/garage/bike_changes.h"
#include "engine/garage/bike_json.h"
#include "engine/garage/edit_json.h"
#include "engine/garage/edit_probe.h"
#include "engine/garage/local_id.h"
#include "engine/garage/pending_edits.h"
#include "engine/models/field_merge.h"

namespace gearloom {
namespace {

void write_optional_text(CompactWriter& out, const std::optional<std::string>& text) {
  if (text) {
    out.string(*text);
  } else {
    out.null();
  }
}

template <class Bikes>
void write_bike_list(CompactWriter& out, const Bikes& bikes) {
  out.begin_array();
  for (const Json& bike : bikes) out.value(bike);
  out.end_array();
}

void write_edit_list(CompactWriter& out, const std::vector<Edit>& edits) {
  out.begin_array();
  for (const Edit& edit : edits) {
    out.begin_object();
    out.key("key");
    out.string(edit.key);
    if (edit.made != 0) {
      out.key("made");
      out.signed_integer(edit.made);
    }
    out.key("ns");
    out.string(edit.ns);
    out.key("value");
    out.value(edit.value);
    out.end_object();
  }
  out.end_array();
}

void write_pending(CompactWriter& out, const std::map<std::string, std::vector<Edit>>& pending) {
  out.begin_object();
  for (const auto& [id, edits] : pending) {
    out.key(id);
    write_edit_list(out, edits);
  }
  out.end_object();
}

void write_sending(CompactWriter& out, const std::map<std::string, SendingBike>& sending) {
  out.begin_object();
  for (const auto& [id, bike] : sending) {
    out.key(id);
    out.value(bike.sent);
  }
  out.end_object();
}

void write_account(CompactWriter& out, const GarageState& garage) {
  out.key("account");
  out.begin_object();
  out.key("id");
  out.string(*garage.account);
  out.key("name");
  out.string(garage.account_name);
  out.end_object();
}

// The unclaimed ids of bikes this PC still holds: a bike removed here or
// taken in by the server leaves no trace in the file.
std::set<std::string> unclaimed_held(const GarageState& garage) {
  std::set<std::string> held;
  for (const Json& bike : garage.local) {
    const std::string* id = bike_id_text(bike);
    if (id != nullptr && garage.unclaimed.count(*id) != 0) held.insert(*id);
  }
  return held;
}

void write_unclaimed(CompactWriter& out, const std::set<std::string>& unclaimed) {
  out.begin_array();
  for (const std::string& id : unclaimed) out.string(id);
  out.end_array();
}

// The unsettled creates by the id each was sent under, each with its body
// as the object its key is the text of. A load keeps each id once among an
// account's records, so no id stands for two bodies.
Json write_creates(const UnsettledCreates& creates) {
  Json document = Json::object();
  for (const auto& [key, ids] : creates) {
    Result<Json> body = parse_json(key);
    if (!body) continue;
    for (const std::string& id : ids) document.emplace(id, body.value());
  }
  return document;
}

// Each entry's members in order: "last_sync", "local", "name", "pending",
// "sending", then "unsettled_creates" only while it holds something.
void write_waiting(CompactWriter& out, const std::map<std::string, WaitingChanges>& waiting) {
  out.begin_object();
  for (const auto& [account, changes] : waiting) {
    out.key(account);
    out.begin_object();
    out.key("last_sync");
    out.value(changes.last_sync ? *changes.last_sync : Json(nullptr));
    out.key("local");
    write_bike_list(out, changes.local);
    out.key("name");
    out.string(changes.name);
    out.key("pending");
    write_pending(out, changes.pending);
    out.key("sending");
    write_sending(out, changes.sending);
    if (!changes.unsettled_creates.empty()) {
      out.key("unsettled_creates");
      out.value(write_creates(changes.unsettled_creates));
    }
    out.end_object();
  }
  out.end_object();
}

Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// The member's value moved out of the document; null when it is missing.
Json take_member(Json& document, const char* key) {
  const auto it = document.find(key);
  return it == document.end() ? Json() : std::move(*it);
}

std::vector<Json> take_bikes(Json&& value) {
  std::vector<Json> bikes;
  if (!value.is_array()) return bikes;
  bikes.reserve(value.size());
  for (Json& bike : value) {
    if (bike_id_text(bike) != nullptr) bikes.push_back(std::move(bike));
  }
  return bikes;
}

// A bike set aside, named by its name, else its make and model, as the
// file held them.
SetAsideBike set_aside_bike(SetAsideBike::Why why, const std::string& id, const Json& bike) {
  auto text = [&bike](const char* key) -> std::string_view {
    const Json* value = find_member(bike, key);
    return value != nullptr && value->is_string() ? trim_ws(value->get_ref<const std::string&>())
                                                  : std::string_view();
  };
  std::string name(text("name"));
  if (name.empty()) {
    name = std::string(text("make"));
    const std::string_view model = text("model");
    if (!name.empty() && !model.empty()) name += ' ';
    name += model;
  }
  return SetAsideBike{why, id, std::move(name)};
}

// The bikes made here, in order. An entry that can never be sent nor named
// (not an object with a text id), or whose id an earlier entry of the
// account holds, is left out and counted: the Garage lists, edits, sends
// and merges these bikes by id. So is one under an id that is not a local
// bike id (a server bike's id, or any other text): sent, it would take the
// place of the server's bike under that id, and its records could never be
// read back.
std::vector<Json> take_local(Json&& value, std::set<std::string>& ids, DroppedEdits& dropped) {
  std::vector<Json> local;
  if (!value.is_array()) return local;
  local.reserve(value.size());
  for (Json& bike : value) {
    const std::string* id = bike_id_text(bike);
    if (id != nullptr && !is_local_bike_id(*id)) {
      ++dropped.local_foreign;
      dropped.named.push_back(set_aside_bike(SetAsideBike::Why::foreign_id, *id, bike));
      continue;
    }
    if (id == nullptr || !ids.insert(*id).second) {
      ++dropped.local_unreadable;
      if (id != nullptr) {
        dropped.named.push_back(set_aside_bike(SetAsideBike::Why::taken_id, *id, bike));
      }
      continue;
    }
    local.push_back(std::move(bike));
  }
  return local;
}

// Each bike's list read on its own: one that does not read is dropped alone.
// A list keeps only the rider's latest act of each field, as every join of
// edits leaves one, so no sync ever sends an older edit after a newer one.
std::map<std::string, std::vector<Edit>> read_pending(const Json& value, DroppedEdits& dropped) {
  std::map<std::string, std::vector<Edit>> pending;
  if (!value.is_object()) {
    // Nothing is lost with null or an empty list; anything else held edits
    // in a form this reader does not know.
    dropped.pending_unreadable = !value.is_null() && !(value.is_array() && value.empty());
    return pending;
  }
  for (auto it = value.begin(); it != value.end(); ++it) {
    Result<std::vector<Edit>> edits = read_edits(it.value());
    if (edits) {
      dedupe_pending_edits(edits.value());
      pending.emplace(it.key(), std::move(edits).value());
    } else {
      dropped.unreadable.push_back(it.key());
    }
  }
  return pending;
}

// A "sending" member as read: each record's copy of the bike sent, and
// the changes a file of an earlier version kept in place of the copy (by
// id), which take_earlier_records turns into records once the bikes made
// here are read. No write is on its way for any of them.
struct SendingRead {
  std::map<std::string, SendingBike> records;
  std::map<std::string, std::vector<Edit>> earlier;
};

// Each record read on its own: a copy (an object), or an earlier version's
// list of changes, under the id of a bike made here; one under any other
// key (a server bike's id would stand for that bike's removal), one that is
// neither, or one whose list does not read, is dropped alone. A missing
// member or null holds none.
SendingRead read_sending(const Json& value, std::size_t& unreadable) {
  SendingRead read;
  if (!value.is_object()) {
    unreadable += value.is_null() ? 0 : 1;
    return read;
  }
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (!is_local_bike_id(it.key())) {
      ++unreadable;
      continue;
    }
    if (it.value().is_object()) {
      read.records.emplace(it.key(), SendingBike{0, it.value()});
      continue;
    }
    Result<std::vector<Edit>> changes =
        it.value().is_array() ? read_edits(it.value()) : make_error("");
    if (changes) {
      read.earlier.emplace(it.key(), std::move(changes).value());
    } else {
      ++unreadable;
    }
  }
  return read;
}

// The records of an earlier version's file, each the changes of a bike of
// this PC since the copy its write sent, as records of this one: a bike
// still here gets the copy told back from its changes (copy_before_changes),
// so the same changes lie over the server's copy once it holds the bike; a
// bike removed here keeps a record, and its removal, recorded among the
// changes, stays pending; the
// changes of a bike that is neither (the server held it when the file was
// written) wait as its pending edits, to lie over the server's copy as they
// did. A record of this version's form with the same id stays as it is.
std::map<std::string, SendingBike> take_earlier_records(
    SendingRead&& read, const std::vector<Json>& local,
    std::map<std::string, std::vector<Edit>>& pending) {
  std::unordered_map<std::string_view, const Json*> here;
  for (const Json& bike : local) {
    if (const std::string* id = bike_id_text(bike)) here.emplace(*id, &bike);
  }
  for (auto& [id, changes] : read.earlier) {
    if (read.records.count(id) != 0) continue;
    if (const auto bike = here.find(id); bike != here.end()) {
      read.records.emplace(id, SendingBike{0, copy_before_changes(*bike->second, changes)});
    } else if (removes_bike(changes)) {
      // The rider's removal, recorded with the write: it stays pending.
      read.records.emplace(id, SendingBike{0, Json{{"id", id}}});
      std::vector<Edit>& edits = pending[id];
      if (!removes_bike(edits)) edits.push_back(removal_edit());
    } else if (!changes.empty()) {
      std::vector<Edit>& list = pending[id];
      for (Edit& change : changes) list.push_back(std::move(change));
      dedupe_pending_edits(list);
    }
  }
  return std::move(read.records);
}

// Drops each record read from the document whose bike is not among the
// account's bikes made here and that has no pending removal beside it, and
// names it: only the rider's removal removes a bike, so such a record
// stands for nothing (another program carried the bike, or the file was
// changed by hand), and the bike stays wherever it is, at the server or
// nowhere.
void drop_records_without_bikes(std::map<std::string, SendingBike>& records,
                                const std::vector<Json>& local,
                                const std::map<std::string, std::vector<Edit>>& pending,
                                DroppedEdits& dropped) {
  std::set<std::string_view> here;
  for (const Json& bike : local) {
    if (const std::string* id = bike_id_text(bike)) here.insert(*id);
  }
  std::erase_if(records, [&](const auto& record) {
    const auto& [id, bike] = record;
    if (here.count(id) != 0) return false;
    const auto edits = pending.find(id);
    if (edits != pending.end() && removes_bike(edits->second)) return false;
    ++dropped.records_without_bike;
    dropped.named.push_back(set_aside_bike(SetAsideBike::Why::record_without_bike, id, bike.sent));
    return true;
  });
}

// The owner: {"id": text, "name": text}; anything else leaves the Garage
// nobody's, so that it goes to the first account, as a file from before
// owners were kept does.
void take_account(GarageState& garage, const Json& value) {
  const Json* id = find_member(value, "id");
  if (id == nullptr || !id->is_string()) {
    garage.account.reset();
    garage.account_name.clear();
    return;
  }
  garage.account = id->get<std::string>();
  const Json* name = find_member(value, "name");
  garage.account_name = name != nullptr && name->is_string() ? name->get<std::string>() : "";
}

std::set<std::string> read_unclaimed(const Json& value) {
  std::set<std::string> unclaimed;
  if (!value.is_array()) return unclaimed;
  for (const Json& id : value) {
    if (id.is_string()) unclaimed.insert(id.get<std::string>());
  }
  return unclaimed;
}

// Whether the value is a create's body with its id and stamps blanked, as
// a create's key is made: exactly {"active": "", "bikes": [one object whose
// "id" is ""], "updatedAt": 0}.
bool is_blank_create_body(const Json& body) {
  const Json* active = find_member(body, "active");
  const Json* bikes = find_member(body, "bikes");
  const Json* stamp = find_member(body, "updatedAt");
  if (body.size() != 3 || active == nullptr || bikes == nullptr || stamp == nullptr) return false;
  if (!active->is_string() || !active->get_ref<const std::string&>().empty()) return false;
  if (!stamp->is_number_integer() || stamp->get<std::int64_t>() != 0) return false;
  if (!bikes->is_array() || bikes->size() != 1) return false;
  const std::string* id = bike_id_text(bikes->front());
  return id != nullptr && id->empty();
}

// The unsettled creates, {id: blanked body}, each record read on its own:
// one whose id is not a local bike id, whose body is not a blanked create
// body, or whose id an earlier record of the account holds is dropped alone
// and counted (the whole member counts as one when it is there but not an
// object). A missing member or null holds none. Two records of one body
// keep both ids.
UnsettledCreates read_creates(const Json& value, std::set<std::string>& ids,
                              std::size_t& unreadable) {
  UnsettledCreates creates;
  if (!value.is_object()) {
    unreadable += value.is_null() ? 0 : 1;
    return creates;
  }
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (!is_local_bike_id(it.key()) || !is_blank_create_body(it.value()) ||
        !ids.insert(it.key()).second) {
      ++unreadable;
      continue;
    }
    creates[write_json(it.value())].push_back(it.key());
  }
  return creates;
}

// The ids of one account's bikes made here and unsettled creates read so
// far: each stands once among an account's (the held ones and a waiting
// entry of the held account itself are one account's, which a sign-in
// joins).
struct ReadIds {
  std::set<std::string> local;
  std::set<std::string> creates;
};

// Each account's changes read as the held ones are; an entry that is not
// an object holds changes this reader cannot take, and counts as one list
// left out.
std::map<std::string, WaitingChanges> read_waiting(Json&& value,
                                                   const std::optional<std::string>& held,
                                                   ReadIds& held_ids, DroppedEdits& dropped) {
  std::map<std::string, WaitingChanges> waiting;
  if (!value.is_object()) {
    dropped.waiting_unreadable += value.is_null() ? 0 : 1;
    return waiting;
  }
  for (auto it = value.begin(); it != value.end(); ++it) {
    Json& entry = it.value();
    if (!entry.is_object()) {
      ++dropped.waiting_unreadable;
      continue;
    }
    ReadIds own_ids;
    ReadIds& ids = held && *held == it.key() ? held_ids : own_ids;
    WaitingChanges changes;
    const Json name = take_member(entry, "name");
    if (name.is_string()) changes.name = name.get<std::string>();
    DroppedEdits own;
    changes.pending = read_pending(take_member(entry, "pending"), own);
    SendingRead sending = read_sending(take_member(entry, "sending"), own.sending_unreadable);
    changes.unsettled_creates =
        read_creates(take_member(entry, "unsettled_creates"), ids.creates, own.creates_unreadable);
    dropped.waiting_unreadable += own.unreadable.size() + (own.pending_unreadable ? 1 : 0) +
                                  own.sending_unreadable + own.creates_unreadable;
    changes.local = take_local(take_member(entry, "local"), ids.local, dropped);
    changes.sending = take_earlier_records(std::move(sending), changes.local, changes.pending);
    drop_records_without_bikes(changes.sending, changes.local, changes.pending, dropped);
    Json last_sync = take_member(entry, "last_sync");
    if (!last_sync.is_null()) changes.last_sync = std::move(last_sync);
    waiting.emplace(it.key(), std::move(changes));
  }
  return waiting;
}

// The document's records replace the Garage's; a write still on its way
// keeps its count, so that its answer settles the record it finds, and its
// record when the document lacks one.
void take_sending(GarageState& garage, std::map<std::string, SendingBike> loaded) {
  for (auto& [id, bike] : garage.sending) {
    if (bike.writes == 0) continue;
    const auto [record, made] = loaded.try_emplace(id, std::move(bike));
    if (!made) record->second.writes = bike.writes;
  }
  garage.sending = std::move(loaded);
}

// Removes the edits of the list that the field merge refuses on the bike
// (fuel-mix edits and removals stay) and answers how many.
std::size_t drop_refused(std::vector<Edit>& edits, const Json& bike) {
  EditProbe probe(bike);
  return std::erase_if(edits, [&probe](const Edit& edit) {
    return edit.key != "fuelMix" && !is_removal_edit(edit) && !probe.accepts(edit);
  });
}

// The bikes of the list by id, the first of each id.
template <typename BikeList>
std::unordered_map<std::string_view, const Json*> index_bikes(const BikeList& bikes) {
  std::unordered_map<std::string_view, const Json*> index;
  for (const Json& bike : bikes) {
    if (const std::string* id = bike_id_text(bike)) index.emplace(*id, &bike);
  }
  return index;
}

const Json* find_indexed(const std::unordered_map<std::string_view, const Json*>& index,
                         const std::string& id) {
  const auto found = index.find(id);
  return found == index.end() ? nullptr : found->second;
}

// Removes the pending edits the field merge refuses for their server bike;
// fuel-mix edits and removals stay, and so do the lists of ids no server
// bike carries.
void drop_refused_edits(GarageState& garage, DroppedEdits& dropped) {
  const auto server = index_bikes(garage.bikes);
  for (auto& [id, edits] : garage.pending) {
    if (const Json* bike = find_indexed(server, id)) dropped.refused += drop_refused(edits, *bike);
  }
}

// Removes the pending edits of other accounts that the field merge
// refuses, as the held account's are removed: once their account is back
// they are sent as its own, so one the merge refuses would hold its bike
// back from every push. The server's copies of that account's bikes are not
// here, so each is tried on the account's bike made here with its id, else
// on an empty record (the edit's own checks). Fuel-mix edits and removals
// stay.
void drop_refused_waiting(GarageState& garage, DroppedEdits& dropped) {
  const Json empty = Json::object();
  for (auto& [account, changes] : garage.waiting) {
    const auto here = index_bikes(changes.local);
    auto bike_for = [&](const std::string& id) -> const Json& {
      const Json* bike = find_indexed(here, id);
      return bike != nullptr ? *bike : empty;
    };
    for (auto& [id, edits] : changes.pending) dropped.refused += drop_refused(edits, bike_for(id));
  }
}

// The ids of the bikes made here in the lists.
std::set<std::string_view> local_ids_of(std::initializer_list<const std::vector<Json>*> lists) {
  std::set<std::string_view> ids;
  for (const std::vector<Json>* list : lists) {
    if (list == nullptr) continue;
    for (const Json& bike : *list) {
      if (const std::string* id = bike_id_text(bike)) ids.insert(*id);
    }
  }
  return ids;
}

// Drops each record of an unsettled create whose id a bike made here of
// the same account holds: the bike is that bike, never the create's, so a
// look-up under the id would take it for the create. Counts each.
void drop_creates_of_bikes_here(UnsettledCreates& creates, const std::set<std::string_view>& here,
                                std::size_t& unreadable) {
  for (auto it = creates.begin(); it != creates.end();) {
    unreadable +=
        std::erase_if(it->second, [&here](const std::string& id) { return here.count(id) != 0; });
    it = it->second.empty() ? creates.erase(it) : std::next(it);
  }
}

// The creates of each account, against that account's bikes made here
// (the held ones and a waiting entry of the held account itself are one
// account's).
void drop_creates_under_local_ids(GarageState& garage, DroppedEdits& dropped) {
  const auto own = garage.account ? garage.waiting.find(*garage.account) : garage.waiting.end();
  const std::vector<Json>* own_waiting = own != garage.waiting.end() ? &own->second.local : nullptr;
  const std::set<std::string_view> held = local_ids_of({&garage.local, own_waiting});
  drop_creates_of_bikes_here(garage.unsettled_creates, held, dropped.creates_unreadable);
  for (auto& [account, changes] : garage.waiting) {
    const bool is_held = &changes.local == own_waiting;
    std::size_t unreadable = 0;
    drop_creates_of_bikes_here(changes.unsettled_creates,
                               is_held ? held : local_ids_of({&changes.local}), unreadable);
    dropped.waiting_unreadable += unreadable;
  }
}

// Names each bike whose list of changes did not read, by the bike the file
// lists under its id (a server bike's, else one made here).
void name_unreadable_lists(const GarageState& garage, DroppedEdits& dropped) {
  if (dropped.unreadable.empty()) return;
  const auto server = index_bikes(garage.bikes);
  const auto here = index_bikes(garage.local);
  for (const std::string& id : dropped.unreadable) {
    const Json* bike = find_indexed(server, id);
    if (bike == nullptr) bike = find_indexed(here, id);
    if (bike == nullptr) {
      dropped.named.push_back(SetAsideBike{SetAsideBike::Why::changes_unreadable, id, "", false});
    } else {
      dropped.named.push_back(set_aside_bike(SetAsideBike::Why::changes_unreadable, id, *bike));
    }
  }
}

// "1 record of a bike ..." or "2 records of bikes ...".
std::string counted(std::size_t count, std::string_view one, std::string_view many) {
  return fmt_uint(count) + " " + std::string(count == 1 ? one : many);
}

// How many bikes of one kind the words name; the rest are counted.
constexpr std::size_t kMostNamed = 10;
// How many characters of a bike's name or id the words show.
constexpr std::size_t kMostShownChars = 300;

// “name” (id “id”), or "a bike without a name (id “id”)"; the name and
// the id cleaned and cut as an outside text is shown.
std::string named_bike(const SetAsideBike& bike) {
  const std::string id = "(id \u201c" + shown_text(bike.id, kMostShownChars) + "\u201d)";
  if (!bike.listed) return "a bike the file does not list " + id;
  if (bike.name.empty()) return "a bike without a name " + id;
  return "\u201c" + shown_text(bike.name, kMostShownChars) + "\u201d " + id;
}

// The bikes of one kind set aside, by name: "the bike “A” (id “s1”)", "the
// bikes “A” (id “s1”) and “B” (id “s2”)", "the bikes “A” (id “s1”), “B”
// (id “s2”) and 3 more"; empty when there is none. `count` is how many.
std::string named_bikes(const std::vector<SetAsideBike>& named, SetAsideBike::Why why,
                        std::size_t& count) {
  std::vector<std::string> names;
  std::size_t more = 0;
  bool first_named = false;
  for (const SetAsideBike& bike : named) {
    if (bike.why != why) continue;
    if (names.size() < kMostNamed) {
      if (names.empty()) first_named = !bike.name.empty();
      names.push_back(named_bike(bike));
    } else {
      ++more;
    }
  }
  count = names.size() + more;
  if (names.empty()) return "";
  std::string text = count != 1 ? "the bikes " : first_named ? "the bike " : "";
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool last = i + 1 == names.size() && more == 0;
    text += (i == 0 ? "" : last ? " and " : ", ") + names[i];
  }
  if (more != 0) text += " and " + fmt_uint(more) + " more";
  return text;
}

}  // namespace

std::string DroppedEdits::words() const {
  std::vector<std::string> parts;
  if (pending_unreadable) parts.emplace_back("the changes waiting to be sent");
  std::size_t named_count = 0;
  const std::string lists = named_bikes(named, SetAsideBike::Why::changes_unreadable, named_count);
  if (!lists.empty()) parts.push_back("the changes waiting to be sent for " + lists);
  if (refused != 0) {
    parts.push_back(counted(refused, "change that no longer fits its bike",
                            "changes that no longer fit their bikes"));
  }
  if (sending_unreadable != 0) {
    parts.push_back(counted(sending_unreadable,
                            "record of a bike on its way to your Corvantis Garage",
                            "records of bikes on their way to your Corvantis Garage"));
  }
  if (creates_unreadable != 0) {
    parts.push_back(counted(creates_unreadable,
                            "record of a bike being created in your Corvantis Garage",
                            "records of bikes being created in your Corvantis Garage"));
  }
  const std::string taken = named_bikes(named, SetAsideBike::Why::taken_id, named_count);
  if (!taken.empty()) {
    parts.push_back(taken + (named_count == 1 ? ", made on this PC without an id of its own"
                                              : ", made on this PC without ids of their own"));
  }
  if (local_unreadable > named_count) {
    parts.push_back(counted(local_unreadable - named_count,
                            "bike made on this PC without an id of its own",
                            "bikes made on this PC without an id of their own"));
  }
  const std::string foreign = named_bikes(named, SetAsideBike::Why::foreign_id, named_count);
  if (!foreign.empty()) {
    parts.push_back(foreign + (named_count == 1
                                   ? ", listed as made on this PC under an id that is not one "
                                     "Gearloom gives such bikes"
                                   : ", listed as made on this PC under ids that are not ones "
                                     "Gearloom gives such bikes"));
  }
  const std::string records =
      named_bikes(named, SetAsideBike::Why::record_without_bike, named_count);
  if (!records.empty()) {
    parts.push_back((named_count == 1 ? "the record of " : "the records of ") + records +
                    (named_count == 1 ? " on its way to your Corvantis Garage, which is no "
                                        "longer on this PC and which you did not remove"
                                      : " on their way to your Corvantis Garage, which are no "
                                        "longer on this PC and which you did not remove"));
  }
  if (waiting_unreadable != 0) {
    parts.push_back(counted(waiting_unreadable, "part of another account's changes",
                            "parts of other accounts' changes"));
  }
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
  return text;
}

void drop_refused_changes(GarageState& garage, DroppedEdits& dropped) {
  drop_refused_edits(garage, dropped);
  drop_refused_waiting(garage, dropped);
}

Json write_local_garage(const GarageState& garage, std::string_view line) {
  Json pending = Json::object();
  for (const auto& [id, edits] : garage.pending) pending[id] = write_edits(edits);
  Json document = Json::object();
  if (garage.account) {
    document["account"] = Json{{"id", *garage.account}, {"name", garage.account_name}};
  }
  document["active"] = optional_text(garage.active);
  document["bikes"] = Json::array_t(garage.bikes.begin(), garage.bikes.end());
  document["last_sync"] = garage.last_sync ? *garage.last_sync : Json(nullptr);
  if (!line.empty()) document["line"] = std::string(line);
  document["local"] = garage.local;
  document["pending"] = std::move(pending);
  document["picked"] = optional_text(garage.picked);
  document["pulled"] = garage.pulled;
  document["schema"] = kLocalGarageSchema;
  if (!garage.sending.empty()) {
    Json sending = Json::object();
    for (const auto& [id, bike] : garage.sending) sending[id] = bike.sent;
    document["sending"] = std::move(sending);
  }
  if (std::set<std::string> unclaimed = unclaimed_held(garage); !unclaimed.empty()) {
    document["unclaimed"] = std::move(unclaimed);
  }
  if (!garage.unsettled_creates.empty()) {
    document["unsettled_creates"] = write_creates(garage.unsettled_creates);
  }
  if (!garage.waiting.empty()) {
    Json waiting = Json::object();
    for (const auto& [account, changes] : garage.waiting) {
      Json pending = Json::object();
      for (const auto& [id, edits] : changes.pending) pending[id] = write_edits(edits);
      Json sending = Json::object();
      for (const auto& [id, bike] : changes.sending) sending[id] = bike.sent;
      waiting[account] = Json{{"last_sync", changes.last_sync ? *changes.last_sync : Json()},
                              {"local", changes.local},
                              {"name", changes.name},
                              {"pending", std::move(pending)},
                              {"sending", std::move(sending)}};
      if (!changes.unsettled_creates.empty()) {
        waiting[account]["unsettled_creates"] = write_creates(changes.unsettled_creates);
      }
    }
    document["waiting"] = std::move(waiting);
  }
  return document;
}

std::string write_local_garage_text(const GarageState& garage, std::string_view line) {
  CompactWriter out;
  out.begin_object();
  if (garage.account) write_account(out, garage);
  out.key("active");
  write_optional_text(out, garage.active);
  out.key("bikes");
  write_bike_list(out, garage.bikes);
  out.key("last_sync");
  out.value(garage.last_sync ? *garage.last_sync : Json(nullptr));
  if (!line.empty()) {
    out.key("line");
    out.string(line);
  }
  out.key("local");
  write_bike_list(out, garage.local);
  out.key("pending");
  write_pending(out, garage.pending);
  out.key("picked");
  write_optional_text(out, garage.picked);
  out.key("pulled");
  out.boolean(garage.pulled);
  out.key("schema");
  out.string(kLocalGarageSchema);
  if (!garage.sending.empty()) {
    out.key("sending");
    write_sending(out, garage.sending);
  }
  if (std::set<std::string> unclaimed = unclaimed_held(garage); !unclaimed.empty()) {
    out.key("unclaimed");
    write_unclaimed(out, unclaimed);
  }
  if (!garage.unsettled_creates.empty()) {
    out.key("unsettled_creates");
    out.value(write_creates(garage.unsettled_creates));
  }
  if (!garage.waiting.empty()) {
    out.key("waiting");
    write_waiting(out, garage.waiting);
  }
  out.end_object();
  return out.take();
}

std::string document_line(const Json& document) {
  constexpr std::size_t kMostLineChars = 64;
  const Json* line = find_member(document, "line");
  if (line == nullptr || !line->is_string()) return "";
  const std::string& text = line->get_ref<const std::string&>();
  const bool fits = !text.empty() && text.size() <= kMostLineChars &&
                    std::all_of(text.begin(), text.end(), [](char c) {
                      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '-' || c == '_';
                    });
  return fits ? text : "";
}

bool is_local_garage_document(const Json& document) {
  const Json* schema = find_member(document, "schema");
  return schema != nullptr && schema->is_string() &&
         schema->get_ref<const std::string&>() == kLocalGarageSchema;
}

DroppedEdits read_local_garage(GarageState& garage, Json&& document,
                               std::optional<ServerBikes> bikes) {
  DroppedEdits dropped;
  garage.bikes =
      bikes ? std::move(*bikes) : ServerBikes(take_bikes(take_member(document, "bikes")));
  const Json active = take_member(document, "active");
  garage.active = active.is_string() ? std::optional(active.get<std::string>()) : std::nullopt;
  const Json pulled = take_member(document, "pulled");
  garage.pulled = pulled.is_boolean() && pulled.get<bool>();
  garage.pending = read_pending(take_member(document, "pending"), dropped);
  ReadIds ids;
  garage.local = take_local(take_member(document, "local"), ids.local, dropped);
  Json last_sync = take_member(document, "last_sync");
  garage.last_sync = last_sync.is_null() ? std::nullopt : std::optional(std::move(last_sync));
  SendingRead sending = read_sending(take_member(document, "sending"), dropped.sending_unreadable);
  std::map<std::string, SendingBike> records =
      take_earlier_records(std::move(sending), garage.local, garage.pending);
  drop_records_without_bikes(records, garage.local, garage.pending, dropped);
  take_sending(garage, std::move(records));
  name_unreadable_lists(garage, dropped);
  take_account(garage, take_member(document, "account"));
  garage.unclaimed = read_unclaimed(take_member(document, "unclaimed"));
  if (garage.account) {
    garage.unsettled_creates = read_creates(take_member(document, "unsettled_creates"), ids.creates,
                                            dropped.creates_unreadable);
  } else {
    // A create belongs to the account that made it: nobody's Garage holds none.
    std::set<std::string> none;
    for (const auto& [key, created] : read_creates(take_member(document, "unsettled_creates"), none,
                                                   dropped.creates_unreadable)) {
      dropped.creates_unreadable += created.size();
    }
    garage.unsettled_creates.clear();
  }
  garage.waiting = read_waiting(take_member(document, "waiting"), garage.account, ids, dropped);
  drop_creates_under_local_ids(garage, dropped);
  return dropped;
}

DroppedEdits take_local_garage(GarageState& garage, Json&& document,
                               std::optional<ServerBikes> bikes) {
  DroppedEdits dropped = read_local_garage(garage, std::move(document), std::move(bikes));
  drop_refused_changes(garage, dropped);
  return dropped;
}

}  // namespace gearloom
