// The explanation request's two written forms and its member check. The
// value form (sorted members, the session through write_tune_session) is what
// the engine answers; the compact form (declaration order) is what the size
// limit measures and the wire carries.
#pragma once

#include <optional>
#include <string>

#include "engine/core/json.h"
#include "engine/session/explain_request.h"

namespace gearloom {

Json write_explain_request(const ExplainRequest& request);

// The value form with `session` in place of the written session: the member
// check reads only the names, so it need not write the whole session.
Json write_explain_request_around(const ExplainRequest& request, Json session);

std::string encode_explain_request(const ExplainRequest& request);

// The first member key of a written request, in the object's member order,
// that is none of schema, session, question, focus, crew_chief, tz, attempt,
// rejected_numbers; none when every key is one of them or the value is not
// an object.
std::optional<std::string> find_unexpected_request_field(const Json& request);

}  // namespace gearloom
