// Reading the page's bike forms (a new bike, bike edits) by the JSON
// reader's rules for a record: an object read member by member in key order
// (unknown members ignored, the first bad value answers), or an array of the
// fields in declaration order. Only JSON kinds are checked here; the rules
// on values belong to the checks that follow. The error texts are the JSON
// reader's: "invalid type: null, expected a string", "invalid length 2,
// expected struct NewBike with 19 elements", "duplicate field `make`". Pure;
// never throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/json_read.h"
#include "engine/core/result.h"

namespace gearloom {

struct FormShape {
  std::string_view record;                   // "struct NewBike"
  std::span<const std::string_view> fields;  // in declaration order
  // The field an array may end just before, which then takes its default.
  std::optional<std::size_t> defaulted_in_array;
};

// Reads one field's value; the error is the reader's sentence.
using FormFieldReader = std::function<std::optional<Error>(std::size_t field, const Json& value)>;

// Runs `read_field` over the fields that `value` gives and answers the first
// error, or which fields were present (every one for the array form).
Result<std::vector<bool>> read_form(const Json& value, const FormShape& shape,
                                    const FormFieldReader& read_field);

// The value readers of the form fields (read_optional_text and
// read_optional_f64 come from the core readers). An optional field takes null
// as absent; the expected kinds are worded "a string", "f64", "i64" and
// "a sequence".
Result<std::optional<std::int64_t>> read_optional_i64(const Json& value);
Result<std::optional<std::vector<double>>> read_optional_f64_list(const Json& value);

// Stores a reader's value into `out`, or answers its error.
template <class T, class U>
std::optional<Error> take_field(Result<T> read, U& out) {
  if (!read) return std::move(read).take_error();
  out = std::move(read).value();
  return std::nullopt;
}

}  // namespace gearloom
