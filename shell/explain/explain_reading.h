// How the explanation request is read back from the engine's JSON answer
// into the engine's own records: the shared machinery of every record reader
// (explain_request_read.h lists the readers).
//
// A record is read from an object by member name or from an array by
// position. An object's members are visited in their order (ascending byte
// order of the names, as every value keeps them), each read completely
// before the next; a name outside the record's table is skipped or refused
// by the record's rule. Then the table is walked in declaration order and
// the first required member that did not appear is refused. An array reads
// element i as member i; an array that ends early leaves its further
// optional members at their defaults (where the record allows it) and is
// refused at the first further member that cannot be left off; a longer
// array is refused after its members have been read.
//
// A float that is not finite counts as the null its written form holds:
// refused where a number is required, absent where it is optional.
//
// Contract: every reader takes the value over (texts and kept values are
// moved out of it), answers the first fault as one error sentence in the
// words of the record readers of engine/core/json_read.h, and never throws
// or reads outside the value. Cost: linear in the value; a member name is
// looked up among at most 16 names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/result.h"
#include "engine/session/tune_session.h"

namespace gearloom {

// The first fault, or none when the member read.
using Fault = std::optional<Error>;

template <class Record>
using TakeMember = Fault (*)(Json& value, Record& out);

enum class Presence { required, optional };

template <class Record>
struct MemberRule {
  std::string_view name;
  TakeMember<Record> take;
  Presence presence;
};

template <class Record, std::size_t N>
struct RecordRules {
  std::string_view type_name;  // "struct Bike", as type errors name it
  std::array<MemberRule<Record>, N> members;
  bool refuse_unknown;          // the records of the tune-session document
  bool optional_may_end_array;  // an array may stop before an optional member
};

// ---- Fault texts ---------------------------------------------------------

Error missing_member(std::string_view name);
// "unknown field `{}`, expected one of `a`, `b`, ..." in declaration order.
Error unknown_member(std::string_view name, const std::vector<std::string_view>& names);
// "invalid length {}, expected {} with {} elements" for a short array at
// `position`; "invalid length {}, expected fewer elements in array".
Error array_too_short(std::size_t position, std::string_view type_name, std::size_t count);
Error array_too_long(std::size_t length);

// ---- Values ----------------------------------------------------------------

Fault take_text(Json& value, std::string& out);
Fault take_optional_text(Json& value, std::optional<std::string>& out);
Fault take_i64(Json& value, std::int64_t& out);
Fault take_optional_i64(Json& value, std::optional<std::int64_t>& out);
Fault take_u8(Json& value, std::uint8_t& out);
Fault take_f64(Json& value, double& out);
Fault take_optional_f64(Json& value, std::optional<double>& out);
Fault take_bool(Json& value, bool& out);
Fault take_unit(Json& value, Unit& out);
// Null as absent, any other value kept as it is.
Fault take_optional_any(Json& value, std::optional<Json>& out);

template <class T, Fault (*Take)(Json&, T&)>
Fault take_list(Json& value, std::vector<T>& out) {
  if (!value.is_array()) return make_error(invalid_type_text(value, "a sequence"));
  out.clear();
  out.reserve(value.size());
  for (Json& element : value) {
    T item{};
    if (Fault fault = Take(element, item)) return fault;
    out.push_back(std::move(item));
  }
  return std::nullopt;
}

Fault take_text_list(Json& value, std::vector<std::string>& out);
Fault take_f64_list(Json& value, std::vector<double>& out);

// A member of a record: `Take` applied to the member `Field`.
template <class Record, class Field, Field Record::*Member, Fault (*Take)(Json&, Field&)>
Fault take_field(Json& value, Record& out) {
  return Take(value, out.*Member);
}

#define GEARLOOM_MEMBER(Record, member, take) \
  take_field<Record, decltype(Record::member), &Record::member, take>

// ---- Records ---------------------------------------------------------------

namespace reading_detail {

template <class Record, std::size_t N>
std::vector<std::string_view> member_names(const RecordRules<Record, N>& rules) {
  std::vector<std::string_view> names;
  for (const MemberRule<Record>& rule : rules.members) names.push_back(rule.name);
  return names;
}

template <class Record, std::size_t N>
Fault take_object(Json& object, Record& out, const RecordRules<Record, N>& rules) {
  std::array<bool, N> seen{};
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string& name = it.key();
    std::size_t index = 0;
    while (index < N && rules.members[index].name != name) ++index;
    if (index == N) {
      if (rules.refuse_unknown) return unknown_member(name, member_names(rules));
      continue;
    }
    if (Fault fault = rules.members[index].take(*it, out)) return fault;
    seen[index] = true;
  }
  for (std::size_t index = 0; index < N; ++index) {
    if (!seen[index] && rules.members[index].presence == Presence::required) {
      return missing_member(rules.members[index].name);
    }
  }
  return std::nullopt;
}

template <class Record, std::size_t N>
Fault take_array(Json& array, Record& out, const RecordRules<Record, N>& rules) {
  const std::size_t length = array.size();
  for (std::size_t index = 0; index < N; ++index) {
    if (index < length) {
      if (Fault fault = rules.members[index].take(array[index], out)) return fault;
      continue;
    }
    const bool may_end =
        rules.optional_may_end_array && rules.members[index].presence == Presence::optional;
    if (!may_end) return array_too_short(index, rules.type_name, N);
  }
  if (length > N) return array_too_long(length);
  return std::nullopt;
}

}  // namespace reading_detail

// The record by name or by position; any other kind is a type error naming
// the record.
template <class Record, std::size_t N>
Fault take_record(Json& value, Record& out, const RecordRules<Record, N>& rules) {
  out = Record{};
  if (value.is_object()) return reading_detail::take_object(value, out, rules);
  if (value.is_array()) return reading_detail::take_array(value, out, rules);
  return make_error(invalid_type_text(value, rules.type_name));
}

// Null as absent, otherwise the record.
template <class Record, std::size_t N>
Fault take_optional_record(Json& value, std::optional<Record>& out,
                           const RecordRules<Record, N>& rules) {
  out.reset();
  if (value.is_null()) return std::nullopt;
  Record record{};
  if (Fault fault = take_record(value, record, rules)) return fault;
  out = std::move(record);
  return std::nullopt;
}

}  // namespace gearloom
