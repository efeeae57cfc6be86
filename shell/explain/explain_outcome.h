// What one post of an explanation request came to, as the page shows it:
// the explanation, a fixed message, a sign-in prompt, an unexpected reply
// ("bug"), or "retry" (the service could not use some numbers and asks for
// the request once more; never shown). A pure function of the attempt and
// the post's result, whatever the reply holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/core/json.h"
#include "engine/core/result.h"
#include "net/http_client.h"

namespace gearloom {

enum class OutcomeAction {
  show,
  sign_in,
  bad_crew_chief,
  rate_limited,
  could_not_explain,
  too_large,
  unavailable,
  bug,
  retry
};

struct ExplainOutcome {
  OutcomeAction action = OutcomeAction::bug;
  std::string text;                  // show
  std::optional<std::string> model;  // show
  std::string message;               // the messages, unavailable
  bool retry_later = false;          // unavailable
  std::string error;                 // bug
  std::optional<Json> errors;        // bug
  std::optional<std::string> said;   // the service's own words: every refusal, a show without text
  std::uint16_t status = 0;          // bug: the reply's status
  Json rejected;                     // retry
};

// The outcome of post `attempt` (1 or 2): `post` is the reply, or the
// transport error "timeout" or "network". The service's "error" and "model"
// and its own words are made fit to show (shown_server_text); the
// explanation's "text" and the "rejected" value stay as sent ("rejected"
// goes back only to the service). The words of a refusal, and of a "show"
// whose text is empty or blank (no explanation: the page says so), are the
// body's "message", else the "message" inside its "error" object, else the
// whole body when it is plain text; blanks and markup are none.
ExplainOutcome outcome_of_post(int attempt, const Result<HttpReply>& post);

// The final outcome as the page receives it: {"action": name, ...} with the
// members of its kind ("model" and "errors" null when absent). Every
// refusal of the service ("bad_crew_chief", "rate_limited",
// "could_not_explain", "too_large", "unavailable" and "bug") carries "said",
// the service's own words or null, beside our fixed "message", and so does
// "show" (null beside a text; an answer without text may have words); a "bug" also
// carries the reply's "status", so the page can tell a refusal the service
// explains, a request of ours it could not take and its own trouble apart.
Json write_outcome(const ExplainOutcome& outcome);

// "halvex bug: {error} {errors}" on one bounded line: the error and the
// errors' compact JSON (or None) each made fit by shown_server_text.
std::string bug_line(const ExplainOutcome& outcome);

}  // namespace gearloom
