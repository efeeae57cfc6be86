// The explanation command's body.
#include "shell/explain/explain_command.h"

#include <cstdio>
#include <mutex>

#include "engine/core/fmt.h"
#include "shell/command/command_args.h"
#include "shell/explain/explain_outcome.h"
#include "shell/explain/explain_request_read.h"
#include "shell/explain/explain_service.h"
#include "shell/platform/time_zone.h"
#include "shell/platform/utc_time.h"

namespace gearloom {

namespace {

// Carries one question from the page's arguments to an outcome object. command_halvex_explain
// fills ExplainArgs, and request_explanation then has the engine build the request, reads it back,
// gets a token and a client, and posts. The order matters: a failure before the first post ends
// the command with an error text, while from the first post on each result becomes an outcome.
// Only build_request takes the engine lock, so no post is made while it is held.
constexpr int kMostPosts = 2;

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(); }

// Runs "halvex.request" under the `Engine` lock; the argument object is
// made (time zone included) and dropped while the lock is held.
EngineReply build_request(AppHandle& app, const ExplainArgs& args, const OperationRunner& run) {
  // The clock is read once and the session id is derived from that same text, so the two cannot
  // disagree.
  const std::string created_at = format_utc_now(app);
  const std::string session_id = explain_session_id(created_at);
  Engine& engine = app.states.get<Engine>();
  std::lock_guard<std::mutex> hold(engine.lock);
  Json op_args = Json::object();
  op_args["created_at"] = created_at;
  op_args["session_id"] = session_id;
  op_args["question"] = text_or_null(args.question);
  op_args["focus"] = args.focus ? *args.focus : Json();
  op_args["crew_chief"] = text_or_null(args.crew_chief);
  op_args["tz"] = local_time_zone();
  op_args["table_slot"] = text_or_null(args.table_slot);
  return run(engine.state, "halvex.request", op_args);
}

// The engine's answer as a value, or its error text.
Result<Json> answer_value(EngineReply reply) {
  // Both refusals become errors here, so the code below deals only with a value.
  if (reply.kind == EngineReply::Kind::error) return make_error(std::move(reply.error));
  if (reply.kind == EngineReply::Kind::not_mine) {
    return make_error("Unknown command 'halvex.request'");
  }
  // A value comes either as JSON or as written text. Text that is present wins and is parsed, and
  // a parse failure is passed on as the error.
  if (reply.written.empty()) return std::move(reply.value);
  return parse_json(reply.written);
}

// Posts at most twice; a retry carries the first reply's rejected numbers.
ExplainOutcome post_until_final(ServerClient& client, const std::string& token,
                                ExplainRequest& request) {
  // The loop has no condition of its own; it ends through the returns. A retry on attempt 1 leads
  // to attempt 2, which is the last.
  for (int attempt = 1;; ++attempt) {
    request.attempt = static_cast<std::uint8_t>(attempt);
    ExplainOutcome outcome = outcome_of_post(attempt, post_explain_request(client, token, request));
    if (outcome.action != OutcomeAction::retry) return outcome;
    // outcome_of_post answers retry only for attempt 1, so this is a second guard: it bounds the
    // loop and keeps a retry from reaching the page even if that rule changes.
    if (attempt == kMostPosts) {
      ExplainOutcome last;
      last.action = OutcomeAction::could_not_explain;
      last.message = "Halvex AI couldn't explain this one.";
      return last;
    }
    // The request is changed in place; apart from this and the attempt number, the second post
    // repeats the first.
    request.rejected_numbers = std::move(outcome.rejected);
  }
}

void report_bug(const ExplainOutcome& outcome) {
  const std::string line = bug_line(outcome) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

std::string explain_session_id(std::string_view created_at) {
  std::string id = "gl_";
  for (char c : created_at) {
    // Only these four characters are dropped. A stamp with a fraction such as ".5" would keep its
    // point in the id.
    if (c != '-' && c != ':' && c != 'T' && c != 'Z') id.push_back(c);
  }
  return id;
}

Result<Json> request_explanation(AppHandle& app, ExplainArgs args, const OperationRunner& run) {
  Result<Json> answer = answer_value(build_request(app, args, run));
  if (!answer) return answer;
  Result<ExplainRequest> request = read_explain_request(std::move(answer).value());
  if (!request) return std::move(request).take_error();

  // Asked for only after the request has read back, so a question the engine refuses never gets as
  // far as the sign-in.
  Result<std::string> token =
      signed_in_community_token(app.states.get<Auth>(), app.platform, app.server);
  if (!token) return std::move(token).take_error();
  Result<ServerClient> client = build_http_client(app.server);
  if (!client) return std::move(client).take_error();

  const ExplainOutcome outcome = post_until_final(client.value(), token.value(), request.value());
  // The line on stderr is an addition: the page still receives the bug outcome below.
  if (outcome.action == OutcomeAction::bug) report_bug(outcome);
  return Json{{"outcome", write_outcome(outcome)}};
}

CommandReply command_halvex_explain(AppHandle& app, Json args) {
  ExplainArgs explain;
  auto question = read_optional_command_text(args, "halvex_explain", "question");
  if (!question) return CommandReply::fail(question.error());
  explain.question = std::move(question).value();
  // "focus" may be any value; it goes to the engine operation unchanged.
  if (auto focus = args.find("focus"); focus != args.end() && !focus->is_null()) {
    // A missing or null "focus" leaves the field empty, and build_request then sends null to the
    // engine.
    explain.focus = std::move(*focus);
  }
  auto crew_chief = read_optional_command_text(args, "halvex_explain", "crewChief");
  if (!crew_chief) return CommandReply::fail(crew_chief.error());
  explain.crew_chief = std::move(crew_chief).value();
  auto table_slot = read_optional_command_text(args, "halvex_explain", "tableSlot");
  if (!table_slot) return CommandReply::fail(table_slot.error());
  explain.table_slot = std::move(table_slot).value();
  return reply_of(request_explanation(app, std::move(explain)));
}

}  // namespace gearloom
