// Walking a bike record by hand. A Garage bike is outside input kept as it
// came, so its members are looked up only inside objects and taken only when
// their JSON kind fits: no record of any shape makes a reader throw (as
// nlohmann's at() and json_pointer would on a kind that does not fit).
// Inline, allocation-free except for the texts they return.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/json.h"
#include "engine/core/json_read.h"
#include "engine/core/text.h"

namespace gearloom {

// The member of an object; nullptr for a missing member or a value that is
// not an object.
inline const Json* find_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The value at a path of member names; nullptr when a step finds nothing.
inline const Json* find_path(const Json& root, std::initializer_list<std::string_view> names) {
  const Json* current = &root;
  for (const std::string_view name : names) {
    current = find_member(*current, name);
    if (current == nullptr) return nullptr;
  }
  return current;
}

// The member "id" when it is a text, as stored (never trimmed).
inline const std::string* bike_id_text(const Json& bike) {
  const Json* id = find_member(bike, "id");
  return id != nullptr && id->is_string() ? &id->get_ref<const std::string&>() : nullptr;
}

// A text member trimmed of Unicode white space; none for another kind.
inline std::optional<std::string> trimmed_text(const Json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return std::string(trim_ws(value->get_ref<const std::string&>()));
}

// As trimmed_text, with an empty result counted as none.
inline std::optional<std::string> non_empty_text(const Json* value) {
  std::optional<std::string> text = trimmed_text(value);
  if (text && text->empty()) return std::nullopt;
  return text;
}

// A JSON number that is finite and greater than 0.
inline std::optional<double> positive_number(const Json* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  const double number = value->get<double>();
  if (!std::isfinite(number) || !(number > 0)) return std::nullopt;
  return number;
}

// The value as a 64-bit float when finite and greater than 0.
inline bool is_positive(double value) { return std::isfinite(value) && value > 0; }

}  // namespace gearloom
