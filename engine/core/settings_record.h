// Settings records read from an operation's arguments, all or nothing: an
// object holding every field (other keys ignored) or an array of exactly the
// field values in declaration order. A member the request named twice
// arrives as a discarded value, which no field reader accepts, so the whole
// record falls back to its defaults.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "engine/core/args.h"
#include "engine/core/json.h"

namespace gearloom {

// The members in field order; none when the value is neither form. The field
// at `may_be_absent`, when given, may be missing from the object (nullptr).
template <std::size_t N>
std::optional<std::array<const Json*, N>> record_fields(
    const Json& value, const std::array<std::string_view, N>& keys,
    std::optional<std::size_t> may_be_absent = std::nullopt) {
  std::array<const Json*, N> fields{};
  if (value.is_object()) {
    for (std::size_t i = 0; i < N; ++i) {
      fields[i] = find_arg(value, keys[i]);
      if (fields[i] == nullptr && may_be_absent != i) return std::nullopt;
    }
    return fields;
  }
  if (value.is_array() && value.size() == N) {
    for (std::size_t i = 0; i < N; ++i) fields[i] = &value[i];
    return fields;
  }
  return std::nullopt;
}

// Any JSON number as a double; none for anything else (a discarded member
// included).
inline std::optional<double> read_record_number(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

}  // namespace gearloom
