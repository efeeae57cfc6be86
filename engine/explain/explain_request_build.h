// The explanation request builder: the only gate between the engine state
// and the tuning service. It wraps a checked tune-session document with the
// rider's question, focus, crew chief and time zone, or refuses with a small
// local error object ({"error": kind, "local": true, ...}) that sets the
// refusal apart from any answer of the service. Pure: no state, no lock.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/json.h"
#include "engine/session/explain_request.h"
#include "engine/session/tune_session_check.h"

namespace gearloom {

// Longest question in Unicode scalar values, and the largest compact request.
inline constexpr std::size_t kMaxQuestionChars = 400;
inline constexpr std::size_t kMaxRequestBytes = 98304;

// A refusal: the local error object, members in ascending byte order. Its
// "error" names the kind: bad_session, bad_question, bad_focus,
// bad_crew_chief, bad_tz, bad_field or too_large.
struct LocalRefusal {
  Json value;
};

using ExplainBuild = std::variant<ExplainRequest, LocalRefusal>;

// Checks in this order and stops at the first refusal: the document's rules
// (the first 20 Problems kept), the question's length, the focus ids, the
// crew chief (trimmed, matched case-blind, carried as the list spells it),
// the time zone (holds a "/" or is exactly "UTC"), the request's members, its
// compact size. Success is the request with attempt 1.
ExplainBuild build_explain_request(TuneSession session, std::optional<std::string> question,
                                   std::optional<Focus> focus,
                                   std::optional<std::string> crew_chief, std::string tz);

// The request as the engine answers it (its JSON value form).
Json finish_explain_request(ExplainRequest request);

// Each Problem as {"path", "problem"}, in list order.
Json problems_to_value(std::span<const Problem> problems);

}  // namespace gearloom
