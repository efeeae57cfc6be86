// The three-way merge of Garages, account by account.
#include "engine/garage/local_garage_merge.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/garage/act_stamp.h"
#include "engine/garage/bike_changes.h"
#include "engine/garage/bike_json.h"
#include "engine/garage/garage_account.h"
#include "engine/garage/pending_edits.h"
#include "engine/models/field_merge.h"
#include "engine/models/garage_fields.h"

namespace gearloom {
namespace {

// An account's identity; none: nobody's, which only the merged Garage can
// be (every other Garage that is nobody's counts as the merged one's).
using Owner = std::optional<std::string>;
using Accounts = std::map<Owner, WaitingChanges>;

bool has_changes(const WaitingChanges& changes) {
  return !changes.local.empty() || !changes.pending.empty() || !changes.sending.empty() ||
         !changes.unsettled_creates.empty();
}

// ---- Sameness of the members' values ----------------------------------------

// An edit is the rider's act: the same field, value and stamp. The same
// value set again later is another act, and changed since the base.
bool same(const Edit& a, const Edit& b) { return a == b; }

bool same(const std::vector<Edit>& a, const std::vector<Edit>& b) { return a == b; }

// A record's part the file holds: the copy sent (the count of writes is no
// change of the rider's).
bool same(const SendingBike& a, const SendingBike& b) { return a.sent == b.sent; }

bool same(const Json& a, const Json& b) { return a == b; }

bool same(const std::optional<Json>& a, const std::optional<Json>& b) { return a == b; }

template <class Value>
bool same(const std::map<std::string, Value>& a, const std::map<std::string, Value>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.first == y.first && same(x.second, y.second);
  });
}

bool same_writes(const std::map<std::string, SendingBike>& a,
                 const std::map<std::string, SendingBike>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.first == y.first && x.second.writes == y.second.writes;
  });
}

bool same_changes(const WaitingChanges& a, const WaitingChanges& b) {
  return a.name == b.name && same(a.pending, b.pending) && a.local == b.local &&
         same(a.sending, b.sending) && same_writes(a.sending, b.sending) &&
         a.last_sync == b.last_sync && a.unsettled_creates == b.unsettled_creates;
}

// ---- Picking one side's value -----------------------------------------------

enum class Side { none, mine, theirs };

// Which side's value stays for one element (a missing one: none). Alike on
// both sides, theirs is taken, so that it can be moved rather than copied.
template <class Value>
Side pick(const Value* base, const Value* mine, const Value* theirs) {
  auto alike = [](const Value* a, const Value* b) {
    return a == nullptr || b == nullptr ? a == b : same(*a, *b);
  };
  if (alike(mine, theirs)) return theirs != nullptr ? Side::theirs : Side::none;
  if (alike(theirs, base)) return mine != nullptr ? Side::mine : Side::none;
  if (alike(mine, base)) return theirs != nullptr ? Side::theirs : Side::none;
  // Both changed it: a removal gives way to a change, else this program's.
  return mine != nullptr ? Side::mine : Side::theirs;
}

// The three-way rule on a value that is never absent (a missing base:
// nothing is alike it).
template <class Value>
const Value& pick_value(const Value* base, const Value& mine, const Value& theirs) {
  if (mine == theirs || (base != nullptr && theirs == *base)) return mine;
  if (base != nullptr && mine == *base) return theirs;
  return mine;
}

template <class Value>
const Value* find_in(const std::map<std::string, Value>* map, const std::string& key) {
  if (map == nullptr) return nullptr;
  const auto found = map->find(key);
  return found == map->end() ? nullptr : &found->second;
}

// ---- Edit lists, field by field ----------------------------------------------

// An edit's field: its namespace and key.
using FieldName = std::pair<std::string_view, std::string_view>;

// The edit of each field of a list: the rider's latest act of it (the
// latest stamp; of equal stamps the later in the list), as a load keeps it.
std::map<FieldName, const Edit*> index_fields(const std::vector<Edit>* edits) {
  std::map<FieldName, const Edit*> fields;
  if (edits == nullptr) return fields;
  for (const Edit& edit : *edits) {
    const Edit*& latest = fields[FieldName(edit.ns, edit.key)];
    if (latest == nullptr || !made_before(edit, *latest)) latest = &edit;
  }
  return fields;
}

// The three-way rule on one field's edit, but where both sides changed it
// differently: the rider's later act (the later stamp) stays, this
// program's when the stamps are equal.
Side pick_edit(const Edit* base, const Edit* mine, const Edit* theirs) {
  const Side side = pick(base, mine, theirs);
  const bool both_changed = mine != nullptr && theirs != nullptr && !same(*mine, *theirs) &&
                            (base == nullptr || (!same(*mine, *base) && !same(*theirs, *base)));
  if (both_changed && made_before(*mine, *theirs)) return Side::theirs;
  return side;
}

template <class Value>
const Value* find_in(const std::map<FieldName, const Value*>& map, const FieldName& key) {
  const auto found = map.find(key);
  return found == map.end() ? nullptr : found->second;
}

// One edit list merged field by field (a missing list holds no edit): per
// field the three-way rule (pick_edit), so that two sides' edits of
// different fields of one bike are both kept. This program's fields keep
// their order, then come the fields only theirs holds, in their order.
std::vector<Edit> merge_edit_lists(const std::vector<Edit>* base, const std::vector<Edit>* mine,
                                   const std::vector<Edit>* theirs) {
  const auto base_fields = index_fields(base);
  const auto my_fields = index_fields(mine);
  const auto their_fields = index_fields(theirs);
  std::vector<Edit> merged;
  auto place = [&](const Edit& edit, const std::map<FieldName, const Edit*>& own) {
    const FieldName field(edit.ns, edit.key);
    if (find_in(own, field) != &edit) return;  // an earlier edit of a field edited again
    const Edit* my_edit = find_in(my_fields, field);
    const Edit* their_edit = find_in(their_fields, field);
    switch (pick_edit(find_in(base_fields, field), my_edit, their_edit)) {
      case Side::mine:
        merged.push_back(*my_edit);
        break;
      case Side::theirs:
        merged.push_back(*their_edit);
        break;
      case Side::none:
        break;
    }
  };
  if (mine != nullptr) {
    for (const Edit& edit : *mine) place(edit, my_fields);
  }
  if (theirs != nullptr) {
    for (const Edit& edit : *theirs) {
      if (my_fields.count(FieldName(edit.ns, edit.key)) == 0) place(edit, their_fields);
    }
  }
  return merged;
}

// The ids of the three maps, this program's first.
template <class Value>
std::vector<std::string> keys_of(const std::map<std::string, Value>* mine,
                                 const std::map<std::string, Value>* theirs) {
  std::vector<std::string> keys;
  if (mine != nullptr) {
    for (const auto& [key, value] : *mine) keys.push_back(key);
  }
  if (theirs != nullptr) {
    for (const auto& [key, value] : *theirs) {
      if (mine == nullptr || mine->count(key) == 0) keys.push_back(key);
    }
  }
  return keys;
}

// The pending edits per bike, each list field by field. A list left empty
// stays only when the rule for the whole list keeps it.
std::map<std::string, std::vector<Edit>> merge_pending(
    const std::map<std::string, std::vector<Edit>>* base,
    const std::map<std::string, std::vector<Edit>>* mine,
    const std::map<std::string, std::vector<Edit>>* theirs) {
  std::map<std::string, std::vector<Edit>> merged;
  for (const std::string& id : keys_of(mine, theirs)) {
    const std::vector<Edit>* base_list = find_in(base, id);
    const std::vector<Edit>* my_list = find_in(mine, id);
    const std::vector<Edit>* their_list = find_in(theirs, id);
    std::vector<Edit> list = merge_edit_lists(base_list, my_list, their_list);
    if (!list.empty() || pick(base_list, my_list, their_list) != Side::none) {
      merged.emplace(id, std::move(list));
    }
  }
  return merged;
}

// The records of bikes on their way, each whole by the three-way rule (a
// settled one goes unless the other side recorded another write since; two
// sides' different records keep this program's). It keeps this program's
// count of writes: a write of this program still on its way keeps its
// record (its own, when the rule picks none), so that its answer finds it.
std::map<std::string, SendingBike> merge_sending(const std::map<std::string, SendingBike>* base,
                                                 const std::map<std::string, SendingBike>* mine,
                                                 const std::map<std::string, SendingBike>* theirs) {
  std::map<std::string, SendingBike> merged;
  for (const std::string& id : keys_of(mine, theirs)) {
    const SendingBike* my_record = find_in(mine, id);
    const SendingBike* their_record = find_in(theirs, id);
    const std::size_t writes = my_record != nullptr ? my_record->writes : 0;
    const SendingBike* kept = nullptr;
    switch (pick(find_in(base, id), my_record, their_record)) {
      case Side::mine:
        kept = my_record;
        break;
      case Side::theirs:
        kept = their_record;
        break;
      case Side::none:
        kept = writes > 0 ? my_record : nullptr;
        break;
    }
    if (kept != nullptr) merged.emplace(id, SendingBike{writes, kept->sent});
  }
  return merged;
}

// ---- Bikes made here, member by member ----------------------------------------

// Where an object stands in a bike record: the record, its "ext", or a
// namespace under "ext" with the dotted path inside it.
struct BikePlace {
  enum class Kind { record, ext, field_path } kind = Kind::record;
  std::string ns;
  std::string path;
};

// Whether a field of the namespace lies inside the dotted path ("" : any).
bool leads_to_fields(std::string_view ns, std::string_view path) {
  for (const Section& section : load_garage_fields()) {
    for (const Field& field : section.fields) {
      if (field.ns != ns) continue;
      if (path.empty()) return true;
      const std::string_view key = field.key;
      if (key.size() > path.size() && key.starts_with(path) && key[path.size()] == '.') {
        return true;
      }
    }
  }
  return false;
}

// The place of an object member that holds fields of its own, and so is
// merged member by member: "ext", a namespace with fields under it, and an
// object on the way to a field's dotted key. None for one value: any other
// member, and a field whose value is an object (a cam pick, the fuel mix),
// which mixed from two sides would be neither side's.
std::optional<BikePlace> inner_place(const BikePlace& at, const std::string& name) {
  switch (at.kind) {
    case BikePlace::Kind::record:
      if (name == "ext") return BikePlace{BikePlace::Kind::ext, {}, {}};
      return std::nullopt;
    case BikePlace::Kind::ext:
      if (leads_to_fields(name, "")) return BikePlace{BikePlace::Kind::field_path, name, {}};
      return std::nullopt;
    case BikePlace::Kind::field_path: {
      std::string path = at.path.empty() ? name : at.path + "." + name;
      if (leads_to_fields(at.ns, path)) {
        return BikePlace{BikePlace::Kind::field_path, at.ns, std::move(path)};
      }
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Whether one side took away an object the base holds and the other side
// holds it changed.
bool emptied_and_changed(const Json* base, const Json* mine, const Json* theirs) {
  if (base == nullptr || !base->is_object() || (mine == nullptr) == (theirs == nullptr)) {
    return false;
  }
  const Json* kept = mine != nullptr ? mine : theirs;
  return kept->is_object() && *kept != *base;
}

// Two sides' objects at one place merged member by member (the base's
// object, when it is one, is the third): the three-way rule per member, and
// within a member that holds fields of its own, per member of it. So two
// sides' changes of different fields of one bike are both kept.
Json merge_objects(const Json* base, const Json& mine, Json& theirs, const BikePlace& at) {
  if (base != nullptr && !base->is_object()) base = nullptr;
  Json merged = Json::object();
  auto place = [&](const std::string& name) {
    const Json* base_member = base != nullptr ? find_member(*base, name) : nullptr;
    const Json* my_member = find_member(mine, name);
    const auto their_found = theirs.find(name);
    Json* their_member = their_found == theirs.end() ? nullptr : &*their_found;
    if (std::optional<BikePlace> inner = inner_place(at, name)) {
      if (my_member != nullptr && their_member != nullptr && my_member->is_object() &&
          their_member->is_object() && *my_member != *their_member) {
        Json object = merge_objects(base_member, *my_member, *their_member, *inner);
        // Each side cleared a field of it: emptied, it goes, as a clear
        // takes away the objects it empties.
        if (!object.empty() || my_member->empty() || their_member->empty()) {
          merged[name] = std::move(object);
        }
        return;
      }
      // One side emptied the object (its last field cleared takes it away)
      // and the other changed it: merged as an empty object on the side
      // that emptied it, so the clear stays beside the other's change.
      if (emptied_and_changed(base_member, my_member, their_member)) {
        const Json empty = Json::object();
        Json their_object = their_member != nullptr ? std::move(*their_member) : Json::object();
        Json object = merge_objects(base_member, my_member != nullptr ? *my_member : empty,
                                    their_object, *inner);
        if (!object.empty()) merged[name] = std::move(object);
        return;
      }
    }
    switch (pick<Json>(base_member, my_member, their_member)) {
      case Side::mine:
        merged[name] = *my_member;
        break;
      case Side::theirs:
        merged[name] = std::move(*their_member);
        break;
      case Side::none:
        break;
    }
  };
  for (const auto& [name, value] : mine.items()) place(name);
  for (auto& [name, value] : theirs.items()) {
    if (!mine.contains(name)) place(name);
  }
  return merged;
}

// A bike both sides changed, member by member. The members it derives
// from its fields (the wet weight) are derived again from the merged
// fields, unless the merge left them as one of the three bikes holds
// them: taken from the two sides, a derived member would follow neither
// side's fields.
Json merge_bikes(const Json& base, const Json& mine, Json& theirs) {
  const Json base_derived = derivation_members(base);
  const Json my_derived = derivation_members(mine);
  const Json their_derived = derivation_members(theirs);
  Json merged = merge_objects(&base, mine, theirs, BikePlace{});
  const Json derived = derivation_members(merged);
  if (derived != base_derived && derived != my_derived && derived != their_derived) {
    derive_bike_members(merged);
  }
  return merged;
}

// Bikes made here, by id: a bike only one side changed since `base` is
// taken, one both changed since `base` is merged member by member, one
// removed gives way to a change (this program's order, then the bikes only theirs
// holds). A load leaves out every bike without a text id, so no bike here
// lacks one.
std::vector<Json> merge_bike_lists(const std::vector<Json>* base, const std::vector<Json>* mine,
                                   std::vector<Json>* theirs) {
  auto index = [](auto* list) {
    std::unordered_map<std::string, decltype(&*list->begin())> ids;
    if (list == nullptr) return ids;
    for (auto& bike : *list) {
      if (const std::string* id = bike_id_text(bike)) ids.emplace(*id, &bike);
    }
    return ids;
  };
  const auto base_ids = index(base);
  const auto mine_ids = index(mine);
  const auto their_ids = index(theirs);
  auto find = [](const auto& ids, const std::string& id) {
    const auto found = ids.find(id);
    return found == ids.end() ? nullptr : found->second;
  };
  std::vector<std::string> order;
  for (const std::vector<Json>* list : {mine, static_cast<const std::vector<Json>*>(theirs)}) {
    if (list == nullptr) continue;
    for (const Json& bike : *list) {
      if (const std::string* id = bike_id_text(bike)) order.push_back(*id);
    }
  }
  std::vector<Json> merged;
  std::unordered_set<std::string> placed;
  for (const std::string& id : order) {
    if (!placed.insert(id).second) continue;
    const Json* base_bike = find(base_ids, id);
    const Json* my_bike = find(mine_ids, id);
    Json* their_bike = find(their_ids, id);
    // A bike the base holds that the two sides hold differently is merged
    // member by member. One the base does not hold is two bikes under one
    // id, not one bike both changed: the whole-bike rule below keeps mine.
    if (base_bike != nullptr && base_bike->is_object() && my_bike != nullptr &&
        their_bike != nullptr && my_bike->is_object() && their_bike->is_object() &&
        *my_bike != *their_bike) {
      merged.push_back(merge_bikes(*base_bike, *my_bike, *their_bike));
      continue;
    }
    switch (pick<Json>(base_bike, my_bike, their_bike)) {
      case Side::mine:
        merged.push_back(*my_bike);
        break;
      case Side::theirs:
        merged.push_back(std::move(*their_bike));
        break;
      case Side::none:
        break;
    }
  }
  return merged;
}

// ---- Unsettled creates, record by record --------------------------------------

using CreateRecord = std::pair<std::string_view, std::string_view>;  // body's key, id

std::set<CreateRecord> records_of(const UnsettledCreates* creates) {
  std::set<CreateRecord> records;
  if (creates == nullptr) return records;
  for (const auto& [key, ids] : *creates) {
    for (const std::string& id : ids) records.emplace(key, id);
  }
  return records;
}

// Per record (a body and an id it was sent under) the three-way rule on
// whether it is there: a settled record goes, a new one stays, and every id
// of a body is kept (this program's order, then theirs').
UnsettledCreates merge_creates(const UnsettledCreates* base, const UnsettledCreates* mine,
                               const UnsettledCreates* theirs) {
  const std::set<CreateRecord> in_base = records_of(base);
  const std::set<CreateRecord> in_mine = records_of(mine);
  const std::set<CreateRecord> in_theirs = records_of(theirs);
  UnsettledCreates merged;
  std::set<CreateRecord> placed;
  for (const UnsettledCreates* side : {mine, theirs}) {
    if (side == nullptr) continue;
    for (const auto& [key, ids] : *side) {
      for (const std::string& id : ids) {
        const CreateRecord record(key, id);
        if (!placed.insert(record).second) continue;
        const bool was = in_base.count(record) != 0;
        if (pick_value(&was, in_mine.count(record) != 0, in_theirs.count(record) != 0)) {
          merged[key].push_back(id);
        }
      }
    }
  }
  return merged;
}

// One account's changes, merged member by member. Each member of
// WaitingChanges joins here.
WaitingChanges merge_changes(const WaitingChanges* base, const WaitingChanges* mine,
                             WaitingChanges* theirs) {
  WaitingChanges merged;
  for (const WaitingChanges* side : {mine, static_cast<const WaitingChanges*>(theirs), base}) {
    if (side != nullptr && merged.name.empty()) merged.name = side->name;
  }
  auto member = [](auto* side, auto field) { return side == nullptr ? nullptr : &(side->*field); };
  merged.pending =
      merge_pending(member(base, &WaitingChanges::pending), member(mine, &WaitingChanges::pending),
                    member(theirs, &WaitingChanges::pending));
  merged.local =
      merge_bike_lists(member(base, &WaitingChanges::local), member(mine, &WaitingChanges::local),
                       member(theirs, &WaitingChanges::local));
  merged.sending =
      merge_sending(member(base, &WaitingChanges::sending), member(mine, &WaitingChanges::sending),
                    member(theirs, &WaitingChanges::sending));
  merged.unsettled_creates = merge_creates(member(base, &WaitingChanges::unsettled_creates),
                                           member(mine, &WaitingChanges::unsettled_creates),
                                           member(theirs, &WaitingChanges::unsettled_creates));
  // A missing push record is none, whether the account's changes are there
  // or not.
  auto last_sync = [](auto* side) -> const std::optional<Json>* {
    return side == nullptr || !side->last_sync ? nullptr : &side->last_sync;
  };
  switch (pick(last_sync(base), last_sync(mine), last_sync(theirs))) {
    case Side::mine:
      merged.last_sync = mine->last_sync;
      break;
    case Side::theirs:
      merged.last_sync = std::move(theirs->last_sync);
      break;
    case Side::none:
      break;
  }
  return merged;
}

// ---- Changes by account -----------------------------------------------------

// `more` joined to `into`: per bike, the edits of `into` first and one edit
// per field; bikes and records whose id `into` holds keep its own.
void add_changes(WaitingChanges& into, WaitingChanges&& more) {
  if (into.name.empty()) into.name = std::move(more.name);
  for (auto& [id, edits] : more.pending) {
    std::vector<Edit>& list = into.pending[id];
    list.insert(list.end(), std::make_move_iterator(edits.begin()),
                std::make_move_iterator(edits.end()));
    dedupe_pending_edits(list);
    give_way_to_later_changes(list);
  }
  std::unordered_set<std::string> ids;
  for (const Json& bike : into.local) {
    if (const std::string* id = bike_id_text(bike)) ids.insert(*id);
  }
  for (Json& bike : more.local) {
    const std::string* id = bike_id_text(bike);
    if (id == nullptr || ids.insert(*id).second) into.local.push_back(std::move(bike));
  }
  for (auto& [id, record] : more.sending) into.sending.try_emplace(id, std::move(record));
  join_unsettled_creates(into.unsettled_creates, std::move(more.unsettled_creates));
  if (!into.last_sync) into.last_sync = std::move(more.last_sync);
}

// A Garage's changes by account, moved out of it: its held ones under its
// account (the merged Garage's when it is nobody's), its bikes made while
// nobody was signed in under the merged Garage's, each waiting entry under
// its account.
Accounts split_by_account(GarageState&& garage, const Owner& merged) {
  Accounts accounts;
  const Owner own = garage.account ? garage.account : merged;
  WaitingChanges held;
  held.name = garage.account_name;
  held.pending = std::move(garage.pending);
  held.last_sync = std::move(garage.last_sync);
  held.unsettled_creates = std::move(garage.unsettled_creates);
  WaitingChanges unclaimed;
  for (Json& bike : garage.local) {
    const std::string* id = bike_id_text(bike);
    const bool nobodys = id != nullptr && garage.unclaimed.count(*id) != 0;
    (nobodys ? unclaimed.local : held.local).push_back(std::move(bike));
  }
  for (auto& [id, record] : garage.sending) {
    (garage.unclaimed.count(id) != 0 ? unclaimed.sending : held.sending)
        .emplace(id, std::move(record));
  }
  accounts[own] = std::move(held);
  if (has_changes(unclaimed)) add_changes(accounts[merged], std::move(unclaimed));
  for (auto& [account, changes] : garage.waiting) {
    add_changes(accounts[Owner(account)], std::move(changes));
  }
  return accounts;
}

// ---- Bikes made here that the server now holds ------------------------------

using IdSet = std::unordered_set<std::string_view>;

IdSet local_ids(const WaitingChanges& changes) {
  IdSet ids;
  for (const Json& bike : changes.local) {
    if (const std::string* id = bike_id_text(bike)) ids.insert(*id);
  }
  return ids;
}

// The ids among `wanted` that the server bikes hold.
IdSet held_among(const ServerBikes& bikes, const IdSet& wanted) {
  IdSet held;
  if (wanted.empty()) return held;
  for (const Json& bike : bikes) {
    const auto found = wanted.find(*bike_id_text(bike));
    if (found != wanted.end()) held.insert(*found);
  }
  return held;
}

// The changes of a bike made here as its pending edits, stamped `made`:
// the merge's act, by which time each was made.
void add_pending(WaitingChanges& changes, const std::string& id, std::vector<Edit> edits,
                 std::int64_t made) {
  if (edits.empty()) return;
  stamp_edits(edits, made);
  std::vector<Edit> later = std::move(changes.pending[id]);
  for (Edit& edit : later) edits.push_back(std::move(edit));
  dedupe_pending_edits(edits);
  changes.pending[id] = std::move(edits);
}

// One side's changes of the held account as that side's own answer would
// leave them, had it shown the merged server Garage (garage_response.h):
// each bike made here that the merged server Garage holds (a program
// carried it there) leaves `local`, its changes going over the server's
// copy as pending edits, field by field: since the copy its write sent when
// the side keeps a record of that write, else since the base's copy (the
// file merge's own base); a bike the base lacks and no record covers (made
// since, so no program carried it) stays for the side's own answer. Every
// record of a bike the merged server Garage holds is settled; one whose
// bike the side no longer holds here stands for no removal (a bike the
// rider removed left its pending removal). So the edit lists carry every
// side's change of such a bike, and merge field by field as a server
// bike's do.
void follow_server_bikes(WaitingChanges& changes,
                         const std::map<std::string_view, const Json*>& base,
                         const std::unordered_set<std::string>& server_ids, std::int64_t made) {
  std::vector<Json> staying;
  for (Json& bike : changes.local) {
    const std::string* id = bike_id_text(bike);
    const Json* from = nullptr;
    if (id != nullptr && server_ids.count(*id) != 0) {
      const auto record = changes.sending.find(*id);
      const auto found = base.find(*id);
      if (record != changes.sending.end()) {
        from = &record->second.sent;
      } else if (found != base.end()) {
        from = found->second;
      }
    }
    if (from == nullptr) {
      staying.push_back(std::move(bike));
      continue;
    }
    add_pending(changes, *id, bike_changes_since(*from, bike), made);
  }
  changes.local = std::move(staying);
  std::erase_if(changes.sending,
                [&server_ids](const auto& record) { return server_ids.count(record.first) != 0; });
}

WaitingChanges* find_account(Accounts& accounts, const Owner& owner) {
  const auto found = accounts.find(owner);
  return found == accounts.end() ? nullptr : &found->second;
}

// The ids of bikes made here that stay unclaimed: each by the three-way
// rule on whether its Garage marked it.
std::set<std::string> merge_unclaimed(const std::vector<Json>& local,
                                      const std::set<std::string>& base,
                                      const std::set<std::string>& mine,
                                      const std::set<std::string>& theirs) {
  std::set<std::string> unclaimed;
  for (const Json& bike : local) {
    const std::string* id = bike_id_text(bike);
    if (id == nullptr) continue;
    const bool in_base = base.count(*id) != 0;
    if (pick_value(&in_base, mine.count(*id) != 0, theirs.count(*id) != 0)) unclaimed.insert(*id);
  }
  return unclaimed;
}

// Each side's changes of the held account (none: a side that holds none)
// with the bikes made here that the merged server Garage holds turned into
// edits of the server's copies (follow_server_bikes), told from the copies
// their writes sent, else from the base's copies. The base comes first.
void follow_merged_server_bikes(const ServerBikes& merged_bikes, std::int64_t made,
                                std::initializer_list<WaitingChanges*> sides) {
  IdSet wanted;
  for (const WaitingChanges* side : sides) {
    if (side == nullptr) continue;
    for (const Json& bike : side->local) {
      if (const std::string* id = bike_id_text(bike)) wanted.insert(*id);
    }
    for (const auto& [id, record] : side->sending) wanted.insert(id);
  }
  // Owned: the bikes the views point into leave the sides' lists.
  std::unordered_set<std::string> server_ids;
  for (const std::string_view id : held_among(merged_bikes, wanted)) server_ids.emplace(id);
  if (server_ids.empty()) return;
  const WaitingChanges* base_side = *sides.begin();
  std::map<std::string_view, const Json*> base;
  // The base's copies, taken before its own changes are turned.
  std::vector<Json> base_local;
  if (base_side != nullptr) base_local = base_side->local;
  for (const Json& bike : base_local) {
    if (const std::string* id = bike_id_text(bike)) base.emplace(*id, &bike);
  }
  for (WaitingChanges* side : sides) {
    if (side != nullptr) follow_server_bikes(*side, base, server_ids, made);
  }
}

// One account's merged changes made whole: a removal gives way to a change
// made after it, in any program (the rider's last act keeps the bike): a
// bike made here that the merge kept has no pending removal, nor has a
// bike whose list holds an edit made after its removal. A record of a
// write whose bike is no longer here goes unless the rider's removal of it
// waits (another program carried the bike and took it out of the local
// list; that program's answer settled it). So a record never stands for a
// removal nobody made, in memory or in the file.
void keep_removals_whole(WaitingChanges& changes) {
  const IdSet here = local_ids(changes);
  for (auto it = changes.pending.begin(); it != changes.pending.end();) {
    if (here.count(it->first) == 0) {
      give_way_to_later_changes(it->second);  // never empties the list
      ++it;
      continue;
    }
    std::erase_if(it->second, is_removal_edit);
    it = it->second.empty() ? changes.pending.erase(it) : std::next(it);
  }
  std::erase_if(changes.sending, [&](const auto& record) {
    if (here.count(record.first) != 0) return false;
    const auto edits = changes.pending.find(record.first);
    return edits == changes.pending.end() || !removes_bike(edits->second);
  });
}

}  // namespace

GarageState merge_local_garage(GarageState base, const GarageState& mine, GarageState theirs,
                               ServerBikesChanged changed) {
  const Owner held = mine.account;
  const bool base_same = (base.account ? base.account : held) == held;
  const bool theirs_same = (theirs.account ? theirs.account : held) == held;
  GarageState merged;
  merged.account = mine.account;
  merged.account_name = mine.account_name;
  // The merge's act (stamped in mine) comes after every act the files hold.
  const std::int64_t seen = std::max(latest_stamp(base), latest_stamp(theirs));
  merged.clock_us = seen == 0 ? mine.clock_us : next_act_stamp(mine.clock_us, seen);
  merged.picked_bike = mine.picked_bike;
  merged.file_note = mine.file_note;

  // The server's part: one answer, whole.
  merged.bikes = mine.bikes;
  merged.active = mine.active;
  merged.pulled = mine.pulled;
  merged.picked = mine.picked;
  if (theirs_same) {
    const bool theirs_changed = !base_same || changed.theirs || theirs.active != base.active ||
                                theirs.pulled != base.pulled;
    const bool mine_changed =
        !base_same || changed.mine || mine.active != base.active || mine.pulled != base.pulled;
    if (theirs_changed && !mine_changed) {
      merged.bikes = std::move(theirs.bikes);
      merged.active = std::move(theirs.active);
      merged.pulled = theirs.pulled;
    }
    merged.picked = pick_value(base_same ? &base.picked : nullptr, mine.picked, theirs.picked);
  }

  // This PC's changes, account by account.
  const std::set<std::string> base_unclaimed = base.unclaimed;
  const std::set<std::string> their_unclaimed = theirs.unclaimed;
  Accounts base_accounts = split_by_account(std::move(base), held);
  Accounts my_accounts = split_by_account(GarageState(mine), held);
  Accounts their_accounts = split_by_account(std::move(theirs), held);
  std::set<Owner> owners;
  for (const Accounts* accounts : {&base_accounts, &my_accounts, &their_accounts}) {
    for (const auto& [owner, changes] : *accounts) owners.insert(owner);
  }
  follow_merged_server_bikes(merged.bikes, merged.clock_us,
                             {find_account(base_accounts, held), find_account(my_accounts, held),
                              find_account(their_accounts, held)});
  for (const Owner& owner : owners) {
    WaitingChanges changes =
        merge_changes(find_account(base_accounts, owner), find_account(my_accounts, owner),
                      find_account(their_accounts, owner));
    keep_removals_whole(changes);
    if (owner == held) {
      merged.pending = std::move(changes.pending);
      merged.local = std::move(changes.local);
      merged.sending = std::move(changes.sending);
      merged.last_sync = std::move(changes.last_sync);
      merged.unsettled_creates = std::move(changes.unsettled_creates);
    } else if (has_changes(changes)) {
      merged.waiting.emplace(*owner, std::move(changes));
    }
  }
  merged.unclaimed = merge_unclaimed(merged.local, base_unclaimed, mine.unclaimed, their_unclaimed);
  return merged;
}

GarageState merge_local_garage(GarageState base, const GarageState& mine, GarageState theirs) {
  auto changed = [&base](const ServerBikes& side) {
    return !side.holds(base.bikes.identity()) && !(side == base.bikes);
  };
  const ServerBikesChanged sides{changed(mine.bikes), changed(theirs.bikes)};
  return merge_local_garage(std::move(base), mine, std::move(theirs), sides);
}

void check_merged_garage(GarageState& merged, const GarageState& mine, DroppedEdits& dropped) {
  auto first_bikes = [](const ServerBikes& bikes) {
    std::unordered_map<std::string_view, const Json*> first;
    for (const Json& bike : bikes) first.emplace(*bike_id_text(bike), &bike);
    return first;
  };
  const bool same_bikes = merged.bikes.holds(mine.bikes.identity());
  std::unordered_map<std::string_view, const Json*> my_bikes;
  std::unordered_map<std::string_view, const Json*> merged_bikes;
  if (!same_bikes) {
    my_bikes = first_bikes(mine.bikes);
    merged_bikes = first_bikes(merged.bikes);
  }
  auto ext_of = [](const std::unordered_map<std::string_view, const Json*>& bikes,
                   std::string_view id) -> const Json* {
    const auto found = bikes.find(id);
    return found == bikes.end() ? nullptr : find_member(*found->second, "ext");
  };
  auto checked_here = [&](const std::string& id, const std::vector<Edit>& edits) {
    const std::vector<Edit>* kept = find_in(&mine.pending, id);
    if (kept == nullptr || !same(*kept, edits)) return false;
    if (same_bikes) return true;
    const auto mine_bike = my_bikes.find(id);
    const auto merged_bike = merged_bikes.find(id);
    if (mine_bike == my_bikes.end() || merged_bike == merged_bikes.end()) {
      return mine_bike == my_bikes.end() && merged_bike == merged_bikes.end();
    }
    const Json* before = ext_of(my_bikes, id);
    const Json* after = ext_of(merged_bikes, id);
    return before == nullptr || after == nullptr ? before == after : *before == *after;
  };
  // The lists to check, moved into a Garage of their own with everything
  // else the check reads, and back.
  GarageState check;
  check.bikes = merged.bikes;
  for (auto& [id, edits] : merged.pending) {
    if (!checked_here(id, edits)) check.pending.emplace(id, std::move(edits));
  }
  check.local = std::move(merged.local);
  check.sending = std::move(merged.sending);
  check.waiting = std::move(merged.waiting);
  drop_refused_changes(check, dropped);
  for (auto& [id, edits] : check.pending) merged.pending[id] = std::move(edits);
  merged.local = std::move(check.local);
  merged.sending = std::move(check.sending);
  merged.waiting = std::move(check.waiting);
}

bool same_local_garage(const GarageState& a, const GarageState& b) {
  if (a.account != b.account || a.account_name != b.account_name || a.active != b.active ||
      a.pulled != b.pulled || a.picked != b.picked || !a.bikes.holds(b.bikes.identity()) ||
      !same(a.pending, b.pending) || a.local != b.local || a.last_sync != b.last_sync ||
      !same(a.sending, b.sending) || !same_writes(a.sending, b.sending) ||
      a.unclaimed != b.unclaimed || a.unsettled_creates != b.unsettled_creates ||
      a.waiting.size() != b.waiting.size()) {
    return false;
  }
  return std::equal(a.waiting.begin(), a.waiting.end(), b.waiting.begin(),
                    [](const auto& x, const auto& y) {
                      return x.first == y.first && same_changes(x.second, y.second);
                    });
}

}  // namespace gearloom
