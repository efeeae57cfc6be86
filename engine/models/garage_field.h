// Reading a Garage bike's fields by namespace and dotted key: "bike" starts
// at the bike record, "ravolt", "loom" and "trellan" at ext.<namespace>.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/json.h"

namespace gearloom {

// The value at the dotted key, or nullptr for a missing member, a
// non-object on the way, a null at the end, or an unknown namespace.
const Json* garage_field(const Json& bike, std::string_view ns, std::string_view key);

// The value when it is a string that is not empty.
std::optional<std::string> garage_text(const Json& bike, std::string_view ns, std::string_view key);

// Any JSON number, as a 64-bit float.
std::optional<double> garage_number(const Json& bike, std::string_view ns, std::string_view key);

// A JSON number that is finite and above 0.
std::optional<double> garage_positive(const Json& bike, std::string_view ns, std::string_view key);

// garage_positive of ravolt "engine.forcedInduction.{suffix}".
std::optional<double> forced_induction_number(const Json& bike, std::string_view suffix);

// (rpm, psi) of every element that is an object whose "rpm" and "psi" are
// both numbers, in order; nothing for a value that is not an array.
std::vector<std::pair<double, double>> read_boost_points(const Json& points);

}  // namespace gearloom
