// A bike's changes since a copy of it, field by field.
#include "engine/garage/bike_changes.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "engine/garage/bike_json.h"
#include "engine/garage/pending_edits.h"
#include "engine/models/field_merge.h"
#include "engine/models/garage_fields.h"

namespace gearloom {
namespace {

// The value of a field in a bike record: a top-level member for the
// namespace "bike", else the dotted key under ext.<namespace>; nullptr
// when a step finds nothing.
const Json* field_value(const Json& bike, std::string_view ns, std::string_view key) {
  if (ns == "bike") return find_member(bike, key);
  const Json* at = find_path(bike, {"ext", ns});
  for (const std::string_view piece : split_dotted_key(key)) {
    if (at == nullptr) return nullptr;
    at = find_member(*at, piece);
  }
  return at;
}

bool same_value(const Json* a, const Json* b) {
  return a == nullptr || b == nullptr ? a == b : *a == *b;
}

Edit edit_to(std::string_view ns, std::string_view key, const Json* value) {
  return Edit{std::string(ns), std::string(key), value != nullptr ? *value : Json(nullptr)};
}

bool is_weight_field(const Edit& edit) {
  return edit.ns == "bike" && (edit.key == "weight" || edit.key == "weightBasis");
}

// Takes the field out of the copy, or sets it to null where the copy holds
// none; "ext" and the namespace are made objects on the way.
void blank_field(Json& copy, const Edit& change) {
  const bool held = field_value(copy, change.ns, change.key) != nullptr;
  const std::optional<Json> value = held ? std::nullopt : std::optional<Json>(Json(nullptr));
  if (change.ns == "bike") {
    if (held) {
      copy.erase(change.key);
    } else {
      copy[change.key] = nullptr;
    }
    return;
  }
  Json& ext = copy["ext"];
  if (!ext.is_object()) ext = Json::object();
  set_object_member(ext[change.ns], change.key, value);
}

}  // namespace

Json copy_before_changes(const Json& now, const std::vector<Edit>& changes) {
  Json copy = now.is_object() ? now : Json::object();
  for (const Edit& change : changes) {
    if (!is_removal_edit(change)) blank_field(copy, change);
  }
  return copy;
}

std::vector<Edit> bike_changes_since(const Json& base, const Json& now) {
  std::vector<Edit> changes;
  for (const Section& section : load_garage_fields()) {
    for (const Field& field : section.fields) {
      if (field.ns == "trellan") continue;
      const Json* before = field_value(base, field.ns, field.key);
      const Json* after = field_value(now, field.ns, field.key);
      if (!same_value(before, after)) changes.push_back(edit_to(field.ns, field.key, after));
    }
  }
  const bool weight_changed = std::any_of(changes.begin(), changes.end(), is_weight_field);
  if (weight_changed && holds_derived_members(now)) {
    std::erase_if(changes,
                  [](const Edit& edit) { return edit.ns == "bike" && edit.key == "weightWetLb"; });
  }
  const Json* mix_before = field_value(base, "loom", "fuelMix");
  const Json* mix_after = field_value(now, "loom", "fuelMix");
  if (!same_value(mix_before, mix_after)) changes.push_back(edit_to("loom", "fuelMix", mix_after));
  return changes;
}

}  // namespace gearloom
