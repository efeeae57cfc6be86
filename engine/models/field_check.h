// Field-edit checking: one value the rider sent for one field of the garage
// fields schema is refused with a sentence, clears the field, or becomes the
// normalised value to store. Pure functions of the field and the value (a
// "camhead" check reads the built-in cam/head catalogue).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/result.h"
#include "engine/models/garage_fields.h"

namespace gearloom {

// The outcome of a check: an error sentence (refused), no value (clear the
// field) or the value to store.
using FieldOutcome = Result<std::optional<Json>>;

FieldOutcome check_field_edits(const Field& field, const Json& value);

// "{label}: {x} is out of range ({min} to {max})" when x lies outside the
// inclusive bounds; an absent bound does not limit and is written empty.
std::optional<Error> check_number_range(std::string_view label, double x, std::optional<double> min,
                                        std::optional<double> max);

// A JSON integer when |x| < 1e15 and x is whole, else a JSON float; a
// non-finite x gives null.
Json normalize_number(double x);

// x rounded to four decimal places, halves away from zero.
double round_to_4_places(double x);

// A finite number from a JSON number or a trimmed decimal text; none else.
std::optional<double> read_field_number(const Json& value);

// Pieces between white space, ",", ";" and "/", empty pieces dropped.
std::vector<Json> split_number_list(std::string_view text);

// "-", "R" and "r" read as "/"; pieces between "/", trimmed, empty dropped.
std::vector<Json> split_tire_text(std::string_view text);

// A member of a cam/head pick: none when missing, null or empty; the text
// when it holds at most 64 characters; else "Cam / head pick: bad {name}".
Result<std::optional<std::string>> read_pick_text(const Json& pick, std::string_view name);

}  // namespace gearloom
