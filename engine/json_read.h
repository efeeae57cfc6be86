// Typed readers of JSON values for the built-in documents: each answers the
// value or the JSON reader's type sentence ("invalid type: integer `5`,
// expected a string"). Lists read element by element and stop at the first
// bad one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json.h"
#include "engine/result.h"

namespace gearloom {

inline Error type_error(const Json& value, std::string_view expected) {
  return make_error(invalid_type_text(value, expected));
}

inline Result<std::string> read_text(const Json& value) {
  if (!value.is_string()) return type_error(value, "a string");
  return value.get_ref<const std::string&>();
}

inline Result<bool> read_bool(const Json& value) {
  if (!value.is_boolean()) return type_error(value, "a boolean");
  return value.get<bool>();
}

// A whole number of zero or more, parsed (unsigned) or built in code (signed).
inline Result<std::uint64_t> read_u64(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number >= 0) return static_cast<std::uint64_t>(number);
    return make_error(invalid_value_text(value, "u64"));
  }
  return type_error(value, "u64");
}

// Integers and decimal numbers alike.
inline Result<double> read_f64(const Json& value) {
  if (!value.is_number()) return type_error(value, "f64");
  return value.get<double>();
}

// Any JSON value, kept as parsed.
inline Result<Json> read_raw(const Json& value) { return Json(value); }

template <class T, class ReadItem>
Result<std::vector<T>> read_list(const Json& value, ReadItem read_item) {
  if (!value.is_array()) return type_error(value, "a sequence");
  std::vector<T> items;
  items.reserve(value.size());
  for (const Json& element : value) {
    auto item = read_item(element);
    if (!item) return std::move(item).take_error();
    items.push_back(std::move(item).value());
  }
  return items;
}

inline Result<std::vector<std::string>> read_text_list(const Json& value) {
  return read_list<std::string>(value, read_text);
}

inline Result<std::vector<double>> read_f64_list(const Json& value) {
  return read_list<double>(value, read_f64);
}

}  // namespace gearloom
