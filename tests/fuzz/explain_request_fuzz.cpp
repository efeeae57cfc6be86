// The explanation request's reader and the outcome of a post: the bytes read
// as one JSON value go to the request reader, and as a service reply's body
// (JSON, or plain text when they are no JSON) to the outcome of every status
// the service is known to answer. A request that reads must write, read back
// and write again to the same text; an outcome is always written, and the
// error of an unexpected reply, its line and the service's words stay
// bounded, with no control byte and no markup; an answer with text carries
// no words of its own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/text.h"
#include "engine/session/explain_request_write.h"
#include "net/http_client.h"
#include "net/server_text.h"
#include "shell/explain/explain_outcome.h"
#include "shell/explain/explain_request_read.h"
#include "tests/fuzz/fuzz_support.h"

using namespace gearloom;

namespace {

// "halvex bug: ", the error, a space and the errors, each at most 300
// characters and "…".
constexpr std::size_t kMostBugLine = 12 + 2 * (kServerTextChars + 1) + 1;

constexpr std::uint16_t kStatuses[] = {200, 201, 400, 401, 413, 422, 429, 500, 502, 503, 504};

void check_request(Json value) {
  Result<ExplainRequest> read = read_explain_request(std::move(value));
  if (!read) {
    fuzz::require(!read.error().empty(), "a refused request has no message");
    return;
  }
  const std::string written = write_json(write_explain_request(read.value()));
  Result<Json> parsed = parse_json(written);
  fuzz::require(parsed.ok(), "a written request does not parse");
  Result<ExplainRequest> again = read_explain_request(std::move(parsed).value());
  fuzz::require(again.ok(), "a written request does not read back");
  fuzz::require(write_json(write_explain_request(again.value())) == written,
                "a request read back writes other bytes");
  fuzz::require(encode_explain_request(again.value()).size() == written.size(),
                "the compact form and the written form differ in length");
}

void check_outcomes(const Json& body, std::string_view text) {
  for (std::uint16_t status : kStatuses) {
    for (int attempt : {1, 2}) {
      const ExplainOutcome outcome = outcome_of_post(
          attempt, HttpReply{status, body, body.is_null() ? std::string(text) : std::string()});
      const Json written = write_outcome(outcome);
      fuzz::require(written.is_object() && written["action"].is_string(),
                    "an outcome without its action");
      if (outcome.action == OutcomeAction::bug) {
        const std::string line = bug_line(outcome);
        fuzz::require(std::none_of(line.begin(), line.end(), is_control_byte),
                      "the bug line holds a control byte");
        fuzz::require(count_scalars(line) <= kMostBugLine, "the bug line is not bounded");
        fuzz::require(!holds_control_byte(outcome.error) &&
                          count_scalars(outcome.error) <= kServerTextChars + 1,
                      "the bug's error is not fit to show");
      }
      if (outcome.said) {
        fuzz::require(!holds_control_byte(*outcome.said) &&
                          count_scalars(*outcome.said) <= kServerTextChars + 1 &&
                          is_valid_utf8(*outcome.said),
                      "the service's words are not fit to show");
        fuzz::require(!holds_markup(*outcome.said), "the service's words hold markup");
        fuzz::require(outcome.action != OutcomeAction::show || is_blank(outcome.text),
                      "an explanation came with words beside its text");
      }
      fuzz::require(attempt == 1 || outcome.action != OutcomeAction::retry,
                    "a second post asks for a third");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::input_text(data, size);
  check_outcomes(read_reply_body(text), text);
  Result<Json> value = parse_json(text);
  if (!value) return 0;
  check_request(std::move(value).value());
  return 0;
}
