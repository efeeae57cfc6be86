// A bike's changes since a copy of it, field by field.
#include "engine/garage/bike_changes.h"

#include <algorithm>
#include <string_view>

#include "engine/garage/bike_json.h"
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

}  // namespace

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
