// The three-way merge of local garage documents.
#include "engine/garage/local_garage_merge.h"

#include <map>
#include <set>
#include <string>

namespace gearloom {

namespace {

// An absent value: a member or element one side does not hold.
const Json* find_member(const Json* object, const std::string& key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  const auto found = object->find(key);
  return found == object->end() ? nullptr : &*found;
}

bool same(const Json* a, const Json* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return *a == *b;
}

// Whether every element is an object with a text "id".
bool is_id_list(const Json& value) {
  if (!value.is_array()) return false;
  for (const Json& element : value) {
    const Json* id = find_member(&element, "id");
    if (id == nullptr || !id->is_string()) return false;
  }
  return true;
}

std::map<std::string, const Json*> index_by_id(const Json* list) {
  std::map<std::string, const Json*> index;
  if (list == nullptr || !list->is_array()) return index;
  for (const Json& element : *list) index.emplace(element["id"].get<std::string>(), &element);
  return index;
}

const Json* find_in(const std::map<std::string, const Json*>& index, const std::string& id) {
  const auto found = index.find(id);
  return found == index.end() ? nullptr : found->second;
}

// One element or member: which side's value stays (none: removed).
const Json* pick(const Json* base, const Json* mine, const Json* theirs) {
  if (same(mine, theirs) || same(theirs, base)) return mine;
  if (same(mine, base)) return theirs;
  // Both changed it: a removal gives way to a change, else this program's.
  return mine != nullptr ? mine : theirs;
}

Json merge_lists(const Json* base, const Json& mine, const Json& theirs) {
  const auto base_ids = index_by_id(base);
  const auto mine_ids = index_by_id(&mine);
  const auto their_ids = index_by_id(&theirs);
  Json merged = Json::array();
  std::set<std::string> placed;
  auto place = [&](const std::string& id) {
    if (!placed.insert(id).second) return;
    const Json* kept = pick(find_in(base_ids, id), find_in(mine_ids, id), find_in(their_ids, id));
    if (kept != nullptr) merged.push_back(*kept);
  };
  for (const Json& element : mine) place(element["id"].get<std::string>());
  for (const Json& element : theirs) place(element["id"].get<std::string>());
  return merged;
}

Json merge_objects(const Json* base, const Json& mine, const Json& theirs) {
  Json merged = Json::object();
  auto place = [&](const std::string& key) {
    if (merged.contains(key)) return;
    const Json* kept =
        pick(find_member(base, key), find_member(&mine, key), find_member(&theirs, key));
    if (kept != nullptr) merged[key] = *kept;
  };
  for (const auto& member : mine.items()) place(member.key());
  for (const auto& member : theirs.items()) place(member.key());
  return merged;
}

}  // namespace

Json merge_local_garage(const Json& base, const Json& mine, const Json& theirs) {
  Json merged = Json::object();
  auto place = [&](const std::string& key) {
    if (merged.contains(key)) return;
    const Json* b = find_member(&base, key);
    const Json* m = find_member(&mine, key);
    const Json* t = find_member(&theirs, key);
    if (m != nullptr && t != nullptr && !same(m, t) && !same(m, b) && !same(t, b)) {
      if (is_id_list(*m) && is_id_list(*t)) {
        merged[key] = merge_lists(b != nullptr && is_id_list(*b) ? b : nullptr, *m, *t);
        return;
      }
      if (m->is_object() && t->is_object()) {
        merged[key] = merge_objects(b != nullptr && b->is_object() ? b : nullptr, *m, *t);
        return;
      }
    }
    const Json* kept = pick(b, m, t);
    if (kept != nullptr) merged[key] = *kept;
  };
  for (const auto& member : mine.items()) place(member.key());
  for (const auto& member : theirs.items()) place(member.key());
  return merged;
}

}  // namespace gearloom
