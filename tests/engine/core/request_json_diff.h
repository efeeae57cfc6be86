// The differential check of the request reader against the landed reader,
// shared by the unit tests and the fuzz target: the same bytes read by both
// must be accepted or refused alike, with the same error text and a value of
// the same shape, the same kind at every node and the same contents (floats
// bit for bit, discarded members where the other has them). The one allowed
// difference: the request reader refuses nesting deeper than kMaxJsonDepth.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/json.h"
#include "engine/core/request_json.h"

namespace gearloom::testing_support {

// The deepest nesting of brackets outside strings (a malformed text counts
// up to where it breaks off, which is all a refusal needs).
inline std::size_t bracket_depth(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// Where two values first differ, or nothing. Recursion is bounded by the
// depth the request reader accepts.
inline std::optional<std::string> value_difference(const Json& fast, const Json& landed,
                                                   const std::string& where = "$") {
  if (fast.type() != landed.type()) {
    return where + ": kind " + fast.type_name() + " vs " + landed.type_name();
  }
  switch (fast.type()) {
    case Json::value_t::array:
      if (fast.size() != landed.size()) return where + ": array sizes differ";
      for (std::size_t i = 0; i < fast.size(); ++i) {
        if (auto d = value_difference(fast[i], landed[i], where + "[" + std::to_string(i) + "]")) {
          return d;
        }
      }
      return std::nullopt;
    case Json::value_t::object: {
      if (fast.size() != landed.size()) return where + ": member counts differ";
      for (auto a = fast.begin(), b = landed.begin(); a != fast.end(); ++a, ++b) {
        if (a.key() != b.key()) return where + ": member names differ";
        if (auto d = value_difference(a.value(), b.value(), where + "." + a.key())) return d;
      }
      return std::nullopt;
    }
    case Json::value_t::number_float:
      if (std::bit_cast<std::uint64_t>(fast.get<double>()) !=
          std::bit_cast<std::uint64_t>(landed.get<double>())) {
        return where + ": floats differ";
      }
      return std::nullopt;
    case Json::value_t::discarded:
      return std::nullopt;
    default:
      if (fast != landed) return where + ": " + write_json(fast) + " vs " + write_json(landed);
      return std::nullopt;
  }
}

// How the two readers differ on `text`, or nothing.
inline std::optional<std::string> request_json_difference(std::string_view text,
                                                          std::size_t from_depth) {
  const Result<Json> fast = read_request_json(text, from_depth);
  const Result<Json> landed = parse_json_marking_duplicates(text, from_depth);
  // The engine tool's lines are read in place, after padding: the same answer.
  std::string line(text);
  const Result<Json> in_place = read_request_json(line, from_depth);
  if (line != text) return "reading in place changed the text";
  if (in_place.ok() != fast.ok()) return "reading in place answered otherwise";
  if (!in_place.ok() && in_place.error() != fast.error())
    return "reading in place: " + in_place.error();
  if (in_place.ok()) {
    if (auto difference = value_difference(in_place.value(), fast.value())) {
      return "reading in place: " + *difference;
    }
  }
  if (!fast.ok() && fast.error() == "JSON nests deeper than 256 levels") {
    if (bracket_depth(text) <= kMaxJsonDepth) return "depth refusal of a shallow text";
    return std::nullopt;
  }
  if (fast.ok() != landed.ok()) {
    return fast.ok() ? "accepted what the landed reader refuses: " + landed.error()
                     : "refused what the landed reader accepts: " + fast.error();
  }
  if (!fast.ok()) {
    if (fast.error() != landed.error()) return "error " + fast.error() + " vs " + landed.error();
    return std::nullopt;
  }
  return value_difference(fast.value(), landed.value());
}

}  // namespace gearloom::testing_support
