// The focus of an explanation as the operation's arguments give it: the
// member "focus", an object by member name or an array by position.
#pragma once

#include <optional>

#include "engine/core/json.h"
#include "engine/session/explain_request.h"

namespace gearloom {

// Absent for a missing or null "focus". An object reads "changeIds" and
// "flagIds" (arrays of strings) and "tableId" (string or null), missing ones
// taking their defaults and other members ignored; an array reads the same
// three by position, at most three elements. Anything else, or a value of
// the wrong type in those places, makes the focus unreadable, which counts
// as absent: this reader never fails.
std::optional<Focus> read_explain_focus(const Json& args);

}  // namespace gearloom
