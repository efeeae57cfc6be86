// The explanation request: a tune-session document wrapped with what the
// rider asked (question, focus, crew chief) and the PC's time zone, as the
// shell sends it to the tuning service. Members are declared in the order of
// the request's compact form; an std::optional member is left out of both
// written forms when it has no value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/json.h"
#include "engine/session/tune_session.h"

namespace gearloom {

inline constexpr std::string_view kExplainRequestSchema = "zavri.tuneexplain/1";

// What a request is about: ids of the session's changes, flags and one table.
// An empty list is left out when written; a focus naming nothing is {}.
struct Focus {
  std::vector<std::string> change_ids;
  std::vector<std::string> flag_ids;
  std::optional<std::string> table_id;
};

struct ExplainRequest {
  std::string schema{kExplainRequestSchema};
  TuneSession session;
  std::optional<std::string> question;
  std::optional<Focus> focus;
  std::optional<std::string> crew_chief;
  std::string tz;
  std::uint8_t attempt = 1;
  std::optional<Json> rejected_numbers;
};

}  // namespace gearloom
