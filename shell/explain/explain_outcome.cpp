// From one post's result to the outcome.
#include "shell/explain/explain_outcome.h"

#include <array>
#include <string_view>

#include "engine/core/fmt.h"
#include "engine/core/text.h"
#include "net/server_text.h"

namespace gearloom {

namespace {

// Turns the result of one post into an outcome and writes that outcome as JSON or as a log line.
// outcome_of_post is the way in: a transport error becomes "unavailable" at once, otherwise judged
// chooses by status and attempt, and words_of then adds the service's own words where the kind
// carries them. write_outcome and bug_line only read the finished outcome. The names below are
// indexed by the numeric value of OutcomeAction, so both lists must keep the same order.
constexpr std::array<std::string_view, 9> kActionNames = {
    "show",        "sign_in", "bad_crew_chief", "rate_limited", "could_not_explain", "too_large",
    "unavailable", "bug",     "retry"};

// The pointer leads into `body` and is valid only as long as that value is. Null means no such
// member or no object at all; a member that holds JSON null still gives a pointer.
const Json* member(const Json& body, const char* name) {
  if (!body.is_object()) return nullptr;
  auto it = body.find(name);
  return it == body.end() ? nullptr : &*it;
}

std::optional<std::string> text_member(const Json& body, const char* name) {
  const Json* value = member(body, name);
  // A member of another kind, such as the number 5, counts as absent and not as a fault.
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// A text fit to show, or none when only blanks are left or it is markup (a
// page of HTML, or words with tags in them): markup is never shown as
// words. Both the text as sent and as it would be shown are looked at, so
// neither a tag past the cut nor one that leaving out direction controls
// puts together is let through.
std::optional<std::string> shown_words(std::string_view text) {
  if (holds_markup(text)) return std::nullopt;
  std::string shown = shown_server_text(text);
  // An empty text also gives npos, so empty and all-blank texts are both no words.
  if (shown.find_first_not_of(' ') == std::string::npos || holds_markup(shown)) {
    return std::nullopt;
  }
  return shown;
}

// What the service said in a reply's body, in the first place that holds
// words.
std::optional<std::string> words_of(const HttpReply& reply) {
  // A message that is blank or markup does not end the search. With {"message": " ", "error":
  // {"message": "Out of credit"}} the first place yields nothing and the second gives "Out of
  // credit".
  if (std::optional<std::string> said = text_member(reply.body, "message")) {
    if (std::optional<std::string> shown = shown_words(*said)) return shown;
  }
  if (const Json* error = member(reply.body, "error")) {
    if (std::optional<std::string> said = text_member(*error, "message")) {
      if (std::optional<std::string> shown = shown_words(*said)) return shown;
    }
  }
  return shown_words(reply.text);
}

ExplainOutcome with_message(OutcomeAction action, std::string message) {
  ExplainOutcome outcome;
  outcome.action = action;
  outcome.message = std::move(message);
  return outcome;
}

ExplainOutcome unavailable(std::string message, bool retry_later) {
  ExplainOutcome outcome = with_message(OutcomeAction::unavailable, std::move(message));
  outcome.retry_later = retry_later;
  return outcome;
}

ExplainOutcome shown(const Json& body) {
  ExplainOutcome outcome;
  outcome.action = OutcomeAction::show;
  // A missing text is not a fault here: it becomes empty, and outcome_of_post then looks for words
  // that say why.
  outcome.text = text_member(body, "text").value_or("");
  if (std::optional<std::string> model = text_member(body, "model")) {
    outcome.model = shown_server_text(*model);
  }
  return outcome;
}

ExplainOutcome retried(const Json& body) {
  ExplainOutcome outcome;
  outcome.action = OutcomeAction::retry;
  const Json* rejected = member(body, "rejected");
  // Without the member the next post carries an empty array; a member that is null is kept as
  // null.
  outcome.rejected = rejected != nullptr ? *rejected : Json::array();
  return outcome;
}

ExplainOutcome unexpected(std::uint16_t status, const Json& body) {
  ExplainOutcome outcome;
  outcome.action = OutcomeAction::bug;
  std::string error = text_member(body, "error").value_or("");
  // The status stands in when the service names no error: a 418 without one becomes "http_418".
  outcome.error = error.empty() ? "http_" + fmt_uint(status) : shown_server_text(error);
  outcome.status = status;
  // Presence decides, not content: an "errors" member that is null still keeps "codes" from being
  // used.
  if (const Json* errors = member(body, "errors")) {
    outcome.errors = *errors;
  } else if (const Json* codes = member(body, "codes")) {
    outcome.errors = *codes;
  }
  return outcome;
}

Json said_value(const ExplainOutcome& outcome) {
  return outcome.said ? Json(*outcome.said) : Json();
}

ExplainOutcome judged(int attempt, const HttpReply& reply) {
  const std::uint16_t status = reply.status;
  const Json& body = reply.body;
  switch (status) {
    case 200:
      return shown(body);
    case 400:
      // An absent or non-text "error" never equals the name, so any other 400 is reported as a bug
      // with its status.
      if (text_member(body, "error") == "bad_crew_chief") {
        return with_message(OutcomeAction::bad_crew_chief,
                            "Halvex AI didn't recognise that crew chief. Pick one of the 20 crew "
                            "chiefs and try again.");
      }
      return unexpected(status, body);
    case 401: {
      ExplainOutcome outcome;
      outcome.action = OutcomeAction::sign_in;
      return outcome;
    }
    case 413:
      return with_message(OutcomeAction::too_large,
                          "Too much to explain at once. Focus on one table or fewer cells.");
    case 422:
      // Only the first 422 asks for another post. The second is final, which ends the loop in
      // post_until_final.
      if (attempt <= 1) return retried(body);
      return with_message(OutcomeAction::could_not_explain, "Halvex AI couldn't explain this one.");
    case 429:
      return with_message(OutcomeAction::rate_limited,
                          "Too many requests. Wait a minute and try again.");
    case 502:
      return unavailable("Halvex AI is unavailable. Try again.", false);
    case 503:
      return unavailable("Halvex AI is unavailable today.", true);
    case 504:
      return unavailable("Halvex AI timed out. Try again later.", true);
    default:
      // Of the success statuses only 200 is an explanation; a 204, for example, ends here as a
      // bug.
      return unexpected(status, body);
  }
}

}  // namespace

ExplainOutcome outcome_of_post(int attempt, const Result<HttpReply>& post) {
  // Returns before words_of is reached, since a failed post has no reply to read.
  if (!post) return unavailable(fill("Couldn't reach Halvex AI ({}).", {post.error()}), false);
  ExplainOutcome outcome = judged(attempt, post.value());
  // These three are left out because write_outcome gives sign_in and retry no "said", and a show
  // needs one only when its text is blank, which is tested next.
  const bool refused = outcome.action != OutcomeAction::show &&
                       outcome.action != OutcomeAction::sign_in &&
                       outcome.action != OutcomeAction::retry;
  // An answer without text is no explanation; what its body says (a
  // "message" such as "Out of credit") tells the rider why.
  const bool no_text = outcome.action == OutcomeAction::show && is_blank(outcome.text);
  if (refused || no_text) outcome.said = words_of(post.value());
  return outcome;
}

Json write_outcome(const ExplainOutcome& outcome) {
  Json out = Json::object();
  out["action"] = std::string(kActionNames[static_cast<std::size_t>(outcome.action)]);
  switch (outcome.action) {
    case OutcomeAction::show:
      out["text"] = outcome.text;
      // Absent values are written as null, so the page finds the same members each time.
      out["model"] = outcome.model ? Json(*outcome.model) : Json();
      out["said"] = said_value(outcome);
      break;
    case OutcomeAction::sign_in:
      break;
    case OutcomeAction::unavailable:
      out["message"] = outcome.message;
      out["retry_later"] = outcome.retry_later;
      out["said"] = said_value(outcome);
      break;
    case OutcomeAction::bug:
      out["error"] = outcome.error;
      out["errors"] = outcome.errors ? *outcome.errors : Json();
      out["said"] = said_value(outcome);
      out["status"] = outcome.status;
      break;
    case OutcomeAction::retry:
      out["rejected"] = outcome.rejected;
      break;
    // Covers the four kinds that have just a fixed message: bad_crew_chief, rate_limited,
    // could_not_explain and too_large. A kind added to the enum lands here too unless it gets its
    // own case.
    default:
      out["message"] = outcome.message;
      out["said"] = said_value(outcome);
      break;
  }
  return out;
}

std::string bug_line(const ExplainOutcome& outcome) {
  std::string line = "halvex bug: ";
  line += shown_server_text(outcome.error);
  line += ' ';
  // For a 418 with neither an error name nor details the whole line reads "halvex bug: http_418
  // None".
  line += outcome.errors ? shown_server_text(write_json(*outcome.errors)) : "None";
  return line;
}

}  // namespace gearloom
