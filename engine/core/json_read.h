// Typed readers of JSON values for the built-in documents: each answers the
// value or the JSON reader's type sentence ("invalid type: integer `5`,
// expected a string"). Lists read element by element and stop at the first
// bad one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/result.h"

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

// A JSON integer that fits 64 signed bits, whichever integer kind the reader
// gave it; none for floats (2022.0 included), larger integers and all else.
inline std::optional<std::int64_t> whole_i64(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

// Integers and decimal numbers alike.
inline Result<double> read_f64(const Json& value) {
  if (!value.is_number()) return type_error(value, "f64");
  return value.get<double>();
}

// Null as absent, otherwise a text.
inline Result<std::optional<std::string>> read_optional_text(const Json& value) {
  if (value.is_null()) return std::optional<std::string>();
  Result<std::string> text = read_text(value);
  if (!text) return std::move(text).take_error();
  return std::optional<std::string>(std::move(text).value());
}

// Null as absent, otherwise a number.
inline Result<std::optional<double>> read_optional_f64(const Json& value) {
  if (value.is_null()) return std::optional<double>();
  Result<double> number = read_f64(value);
  if (!number) return std::move(number).take_error();
  return std::optional<double>(number.value());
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

// ---- Records ---------------------------------------------------------------

// Reads the known keys of one JSON object into a record. The first value
// that does not read wins; a missing required key is reported only when all
// present values read, naming the first such key in declaration order.
class FieldReader {
 public:
  explicit FieldReader(const Json& object) : object_(object) {}

  template <class T, class Read>
  void required(const char* key, T& out, Read read) {
    const Json* value = find(key);
    if (value == nullptr) {
      if (!missing_) missing_ = key;
      return;
    }
    take(*value, out, read);
  }

  // Absent or null leaves `out` empty.
  template <class T, class Read>
  void optional(const char* key, std::optional<T>& out, Read read) {
    const Json* value = find(key);
    if (value == nullptr || value->is_null()) return;
    T item{};
    if (take(*value, item, read)) out = std::move(item);
  }

  // Absent leaves `out` as it is; null is read like any other value.
  template <class T, class Read>
  void defaulted(const char* key, T& out, Read read) {
    const Json* value = find(key);
    if (value != nullptr) take(*value, out, read);
  }

  std::optional<Error> error() const {
    if (wrong_) return wrong_;
    if (missing_) return make_error("missing field `" + std::string(missing_) + "`");
    return std::nullopt;
  }

 private:
  const Json* find(const char* key) const {
    const auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
  }

  template <class T, class Read>
  bool take(const Json& value, T& out, Read read) {
    if (wrong_) return false;
    auto result = read(value);
    if (!result) {
      wrong_ = std::move(result).take_error();
      return false;
    }
    out = std::move(result).value();
    return true;
  }

  const Json& object_;
  std::optional<Error> wrong_;
  const char* missing_ = nullptr;
};

// Runs `read_fields(FieldReader&, T&)` over an object, or fails with the type
// sentence naming `struct_name`.
template <class T, class ReadFields>
Result<T> read_record(const Json& value, std::string_view struct_name, ReadFields read_fields) {
  if (!value.is_object()) return type_error(value, struct_name);
  T record{};
  FieldReader fields(value);
  read_fields(fields, record);
  if (auto error = fields.error()) return std::move(*error);
  return record;
}

}  // namespace gearloom
