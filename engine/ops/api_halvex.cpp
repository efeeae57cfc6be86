// "halvex.copy", "halvex.session" and "halvex.request": the explanation
// screen's fixed texts, the tune-session document as an explanation would
// carry it, and the explanation request itself, shrunk while it is too large.
// None of them changes the engine state: the bodies see it only as const.
// Cost: the inputs (a filter pass over each log) are computed once per call,
// whatever the number of builds.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "engine/core/args.h"
#include "engine/explain/explain_focus.h"
#include "engine/explain/explain_request_build.h"
#include "engine/explain/explain_texts.h"
#include "engine/ops/api.h"
#include "engine/ops/tune_session_build.h"
#include "engine/session/tune_session_check.h"
#include "engine/session/tune_session_write.h"

namespace gearloom {

namespace {

// First cap on the changes in a session, used by both "halvex.session" and "halvex.request"; only
// the request lowers it, round by round.
constexpr std::size_t kChangeBudget = 400;
// A session of fewer changes is not rebuilt when its request is too large.
constexpr std::size_t kFewestChangesToShrink = 11;

// Created_at is checked before session_id, so a call missing both is answered for created_at. The
// budget passes through as given; nullopt asks for no cap.
Result<TuneSessionArgs> read_session_args(const Json& args, std::optional<std::size_t> budget) {
  Result<std::string> created_at = read_text_arg(args, "created_at");
  if (!created_at) return std::move(created_at).take_error();
  Result<std::string> session_id = read_text_arg(args, "session_id");
  if (!session_id) return std::move(session_id).take_error();
  return TuneSessionArgs{std::move(created_at).value(), std::move(session_id).value(),
                         read_optional_text_arg(args, "table_slot"), budget};
}

// The type test must come before get_ref, which needs a value that holds text. A refusal without a
// text "error" counts as not too large, so it is never retried.
bool is_too_large(const Json& refusal) {
  const Json* kind = find_arg(refusal, "error");
  return kind != nullptr && kind->is_string() && kind->get_ref<const std::string&>() == "too_large";
}

}  // namespace

EngineReply op_halvex_copy(EngineState&, const Json&) {
  Json reply = Json::object();
  reply["crew_chiefs"] = list_crew_chiefs();
  reply["default_crew_chief"] = std::string(kDefaultCrewChief);
  reply["privacy_text"] = format_privacy_text();
  reply["privacy_title"] = std::string(kPrivacyTitle);
  reply["provider"] = std::string(kExplainProvider);
  return EngineReply::of(std::move(reply));
}

// Works in two passes: one without a budget to learn the total, one with it to build the session.
// The difference between the two counts is what the reply calls omitted.
EngineReply op_halvex_session(EngineState& state, const Json& args) {
  const EngineState& view = state;
  Result<TuneSessionArgs> whole_args = read_session_args(args, std::nullopt);
  if (!whole_args) return EngineReply::fail(whole_args.error());
  const Result<std::size_t> counted = count_tune_changes(view, whole_args.value());
  // A failed count is not refused here; the total falls back to 0 and the build below decides
  // whether the call fails.
  const std::size_t total = counted.ok() ? counted.value() : 0;

  Result<TuneSessionArgs> budget_args = read_session_args(args, kChangeBudget);
  if (!budget_args) return EngineReply::fail(budget_args.error());
  Result<TuneSession> session = build_tune_session(view, budget_args.value());
  if (!session) return EngineReply::fail(session.error());
  const std::size_t kept = session.value().changes.size();

  Json reply = Json::object();
  // The sizes are unsigned, so the comparison keeps the result from wrapping when the total fell
  // back to 0. With 650 changes and 400 kept, 250 are omitted.
  reply["changes_omitted"] = static_cast<std::uint64_t>(total > kept ? total - kept : 0);
  reply["changes_total"] = static_cast<std::uint64_t>(total);
  // Problems are reported beside the session and do not stop the reply.
  reply["problems"] = problems_to_value(validate_tune_session(session.value()));
  reply["session"] = write_tune_session(session.value());
  return EngineReply::of(std::move(reply));
}

// Builds the session and the request again with a smaller budget until the request is accepted,
// refused for another reason, or too short to shrink further.
EngineReply op_halvex_request(EngineState& state, const Json& args) {
  const EngineState& view = state;
  const std::optional<std::string> crew_chief = read_optional_text_arg(args, "crew_chief");
  std::size_t budget = kChangeBudget;
  // Lives outside the loop so that later rounds reuse what the first one computed.
  TuneInputsOnce inputs;
  for (;;) {
    Result<TuneSessionArgs> session_args = read_session_args(args, budget);
    if (!session_args) return EngineReply::fail(session_args.error());
    Result<TuneSession> session = build_tune_session(view, session_args.value(), inputs);
    if (!session) return EngineReply::fail(session.error());
    // Read again on each round because the build below takes the question and the focus by move.
    std::optional<std::string> question = read_optional_text_arg(args, "question");
    std::optional<Focus> focus = read_explain_focus(args);
    Result<std::string> tz = read_text_arg(args, "tz");
    if (!tz) return EngineReply::fail(tz.error());

    // Counted before the session is moved into the build; the shrinking step needs it afterwards.
    const std::size_t changes = session.value().changes.size();
    ExplainBuild built = build_explain_request(std::move(session).value(), std::move(question),
                                               std::move(focus), crew_chief, tz.value());
    if (ExplainRequest* request = std::get_if<ExplainRequest>(&built)) {
      return EngineReply::of(finish_explain_request(std::move(*request)));
    }
    const Json& refusal = std::get<LocalRefusal>(built).value;
    if (is_too_large(refusal) && changes >= kFewestChangesToShrink) {
      // Shrinks from the changes really present, not from the old budget: a 40-change session goes
      // to 30, while three quarters of 400 would leave it as it was. From 400 the budgets run 300,
      // 225, 168 and so on; a session of 11 gets one more try at 8, and 8 is then refused.
      budget = changes * 3 / 4;
      continue;
    }
    // Reached by every refusal that is not about size, and by a too-large one with fewer than 11
    // changes. The whole refusal travels as JSON text after the prefix.
    return EngineReply::fail("HALVEX_LOCAL: " + write_json(refusal));
  }
}

}  // namespace gearloom
