// The engine's JSON: values are nlohmann::json (objects are std::map, so keys
// iterate in ascending byte order), read with nlohmann and written by our own
// writer, whose bytes are fixed: every float carries a fractional part or an
// exponent, shortest round-trip digits, non-finite numbers as null, only the
// escapes below. Nothing here follows the C locale.
//
// Contract: no function here throws; reading answers a Result, writing cannot
// fail (invalid UTF-8 inside a text is written as U+FFFD). Reading never
// recurses on the depth of its input (nlohmann's reader keeps its own stack)
// and refuses a text that nests deeper than kMaxJsonDepth, so that no value
// read from outside is deep enough for a recursive copy or comparison to
// exhaust the call stack; writing walks with its own stack too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/core/result.h"

namespace gearloom {

using Json = nlohmann::json;

// ---- Reading ---------------------------------------------------------------

// The deepest nesting of arrays and objects every reader accepts: the
// outermost container is level 1, so "[[]]" nests 2 levels; values that are
// not containers add no level. Far beyond any request or record we read.
constexpr std::size_t kMaxJsonDepth = 256;

// "JSON nests deeper than 256 levels": every reader's error for a text that
// opens a container at level kMaxJsonDepth + 1 (the read stops there).
std::string json_too_deep_text();

// Standard JSON in UTF-8; the error is the reader's plain sentence of
// json_error.h ("expected value at line 1 column 1"), or
// json_too_deep_text(). An object that names a key twice keeps the last value.
Result<Json> parse_json(std::string_view text);

// As parse_json, but an object that names one key twice fails with
// "duplicate field `{}`" (the key).
Result<Json> parse_json_unique_keys(std::string_view text);

// As parse_json, but an object at nesting depth `from_depth` or deeper (the
// outermost value is depth 1) that names a key twice keeps that member as a
// discarded value, which every settings reader treats as invalid; shallower
// objects keep the last value. Requests use depth 3, so a settings record
// inside the arguments that gives a field twice is refused whole.
Result<Json> parse_json_marking_duplicates(std::string_view text, std::size_t from_depth);

// ---- Writing ---------------------------------------------------------------

// The engine's reply form: compact, object keys in ascending byte order,
// unsigned and signed integers as digits, floats by append_json_number.
std::string write_json(const Json& value);
void append_json(std::string& out, const Json& value);

// A 64-bit float: NaN and infinities as null, 0.0 and -0.0, shortest
// round-trip digits laid out as 12.0, 0.001234, 0.00001, 1e-6, 1e+16.
void append_json_number(std::string& out, double value);

// A text between double quotes; escapes \" \\ \b \t \n \f \r, every other
// control character as \u00XX (lower-case hex); all else as UTF-8 bytes.
void append_json_string(std::string& out, std::string_view text);

// Writes compact JSON in the order the caller gives (for sealed texts whose
// digest depends on declaration order). Commas are placed automatically.
class CompactWriter {
 public:
  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);
  void string(std::string_view text);
  void number(double value);
  void unsigned_integer(std::uint64_t value);
  void signed_integer(std::int64_t value);
  void boolean(bool value);
  void null();
  // A whole JSON value written in the engine's reply form.
  void value(const Json& value);
  // Room for about `bytes` of text, so that a large reply grows once.
  void reserve(std::size_t bytes) { out_.reserve(bytes); }

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  std::string out_;
  bool need_comma_ = false;
};

// ---- Describing values for type errors --------------------------------------

// What a value is, as the argument errors name it: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"abc\"", "sequence", "map".
std::string describe_json_value(const Json& value);

// "invalid type: {}, expected {}" with describe_json_value(value).
std::string invalid_type_text(const Json& value, std::string_view expected);
// "invalid value: {}, expected {}" with describe_json_value(value).
std::string invalid_value_text(const Json& value, std::string_view expected);

}  // namespace gearloom
