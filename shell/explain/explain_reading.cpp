// The value readers and fault texts of the explanation request's records.
#include "shell/explain/explain_reading.h"

#include <cmath>

#include "engine/core/fmt.h"

namespace gearloom {

namespace {

// Moves single JSON values into typed fields and words the faults when they do not fit. Each
// reader answers none on success, and the optional ones first turn null into an absent value and
// then mostly lean on their required counterpart. The record templates in the header call these
// readers through tables of function pointers, so the parameter types must match the field types.
// A text or kept value is moved out, so a member can be read only once.
Error wrong_type(const Json& value, std::string_view expected) {
  return make_error(invalid_type_text(value, expected));
}

Error wrong_value(const Json& value, std::string_view expected) {
  return make_error(invalid_value_text(value, expected));
}

// A float that is not finite is written as null, and is read as that null:
// the reading of a value and of its written text agree.
bool is_non_finite(const Json& value) {
  // The kind is tested first because get_ptr gives null for a value of another kind.
  return value.is_number_float() && !std::isfinite(*value.get_ptr<const Json::number_float_t*>());
}

std::string quoted_list(const std::vector<std::string_view>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The word "or" joins exactly two names; longer lists use commas throughout, as expected_names
    // puts "one of" in front of them.
    if (i > 0) text += i + 1 == names.size() && names.size() == 2 ? " or " : ", ";
    text += '`';
    text += names[i];
    text += '`';
  }
  return text;
}

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string expected_names(const std::vector<std::string_view>& names) {
  if (names.size() > 2) return "one of " + quoted_list(names);
  return quoted_list(names);
}

std::vector<std::string_view> unit_words() {
  return std::vector<std::string_view>(kUnitNames.begin(), kUnitNames.end());
}

Fault take_unit_word(std::string_view word, Unit& out) {
  for (std::size_t i = 0; i < kUnitNames.size(); ++i) {
    if (kUnitNames[i] == word) {
      // The position in kUnitNames is the enum value, so both must keep the same order. The match
      // is exact, including case, and `out` stays untouched when no name fits.
      out = static_cast<Unit>(i);
      return std::nullopt;
    }
  }
  return make_error("unknown variant `" + std::string(word) + "`, expected " +
                    expected_names(unit_words()));
}

}  // namespace

Error missing_member(std::string_view name) {
  return make_error("missing field `" + std::string(name) + "`");
}

Error unknown_member(std::string_view name, const std::vector<std::string_view>& names) {
  return make_error("unknown field `" + std::string(name) + "`, expected " + expected_names(names));
}

// `position` is the first member that could not be left off. It can lie past the array's end: with
// 3 elements, an optional member 3 that may be missing and a required member 4, the text says
// length 4.
Error array_too_short(std::size_t position, std::string_view type_name, std::size_t count) {
  return make_error(fill("invalid length {}, expected {} with {} elements",
                         {fmt_uint(position), type_name, fmt_uint(count)}));
}

Error array_too_long(std::size_t length) {
  return make_error(
      fill("invalid length {}, expected fewer elements in array", {fmt_uint(length)}));
}

Fault take_text(Json& value, std::string& out) {
  if (!value.is_string()) return wrong_type(value, "a string");
  // get_ref throws when the kind does not match, so the test above must come first.
  out = std::move(value.get_ref<std::string&>());
  return std::nullopt;
}

Fault take_optional_text(Json& value, std::optional<std::string>& out) {
  if (value.is_null()) {
    out.reset();
    return std::nullopt;
  }
  std::string text;
  // Read into a local first, so that a fault leaves `out` as it was.
  if (Fault fault = take_text(value, text)) return fault;
  out = std::move(text);
  return std::nullopt;
}

Fault take_i64(Json& value, std::int64_t& out) {
  switch (value.type()) {
    // The JSON library stores signed and unsigned integers as separate kinds, so both need a case.
    case Json::value_t::number_integer:
      out = *value.get_ptr<const Json::number_integer_t*>();
      return std::nullopt;
    case Json::value_t::number_unsigned: {
      const std::uint64_t number = *value.get_ptr<const Json::number_unsigned_t*>();
      // 9223372036854775807 still fits; one more is refused here, before the cast could change its
      // value.
      if (number > static_cast<std::uint64_t>(INT64_MAX)) return wrong_value(value, "i64");
      out = static_cast<std::int64_t>(number);
      return std::nullopt;
    }
    // Floats are refused by kind, even a whole one such as 3.0.
    default:
      return wrong_type(value, "i64");
  }
}

Fault take_optional_i64(Json& value, std::optional<std::int64_t>& out) {
  if (value.is_null()) {
    out.reset();
    return std::nullopt;
  }
  std::int64_t number = 0;
  if (Fault fault = take_i64(value, number)) return fault;
  out = number;
  return std::nullopt;
}

Fault take_u8(Json& value, std::uint8_t& out) {
  switch (value.type()) {
    case Json::value_t::number_integer: {
      const std::int64_t number = *value.get_ptr<const Json::number_integer_t*>();
      // Tested before the cast, which would otherwise wrap: 256 would become 0 and -1 would become
      // 255.
      if (number < 0 || number > 255) return wrong_value(value, "u8");
      out = static_cast<std::uint8_t>(number);
      return std::nullopt;
    }
    case Json::value_t::number_unsigned: {
      const std::uint64_t number = *value.get_ptr<const Json::number_unsigned_t*>();
      if (number > 255) return wrong_value(value, "u8");
      out = static_cast<std::uint8_t>(number);
      return std::nullopt;
    }
    default:
      return wrong_type(value, "u8");
  }
}

Fault take_f64(Json& value, double& out) {
  // An empty Json is passed so that the fault speaks of null, as it would for the value's written
  // form.
  if (is_non_finite(value)) return wrong_type(Json(), "f64");
  switch (value.type()) {
    case Json::value_t::number_float:
      out = *value.get_ptr<const Json::number_float_t*>();
      return std::nullopt;
    case Json::value_t::number_integer:
      // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
      out = static_cast<double>(*value.get_ptr<const Json::number_integer_t*>());
      return std::nullopt;
    case Json::value_t::number_unsigned:
      out = static_cast<double>(*value.get_ptr<const Json::number_unsigned_t*>());
      return std::nullopt;
    default:
      return wrong_type(value, "f64");
  }
}

Fault take_optional_f64(Json& value, std::optional<double>& out) {
  // Must come before take_f64, which refuses both of these.
  if (value.is_null() || is_non_finite(value)) {
    out.reset();
    return std::nullopt;
  }
  double number = 0.0;
  if (Fault fault = take_f64(value, number)) return fault;
  out = number;
  return std::nullopt;
}

Fault take_bool(Json& value, bool& out) {
  if (!value.is_boolean()) return wrong_type(value, "a boolean");
  out = *value.get_ptr<const Json::boolean_t*>();
  return std::nullopt;
}

Fault take_unit(Json& value, Unit& out) {
  // A unit comes as a plain word or as an object whose single key is the word and whose value is
  // null.
  if (value.is_string()) return take_unit_word(value.get_ref<const std::string&>(), out);
  if (!value.is_object()) return wrong_type(value, "enum Unit");
  if (value.size() != 1) return wrong_value(value, "map with a single key");
  auto only = value.begin();
  // `out` is already set when the null test below fails, so it must not be used after a fault.
  if (Fault fault = take_unit_word(only.key(), out)) return fault;
  if (!only->is_null()) return wrong_type(*only, "unit");
  return std::nullopt;
}

Fault take_optional_any(Json& value, std::optional<Json>& out) {
  // Only the value itself is tested; a float that is not finite inside an array or object is kept
  // with it.
  if (value.is_null() || is_non_finite(value)) {
    out.reset();
  } else {
    out = std::move(value);
  }
  return std::nullopt;
}

Fault take_text_list(Json& value, std::vector<std::string>& out) {
  // The first element that is not a text ends the reading, and `out` then holds the ones before
  // it. An empty array gives an empty list.
  return take_list<std::string, take_text>(value, out);
}

Fault take_f64_list(Json& value, std::vector<double>& out) {
  return take_list<double, take_f64>(value, out);
}

}  // namespace gearloom
