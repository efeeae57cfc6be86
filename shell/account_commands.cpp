// The command layer of the account, Garage and explanation commands.
#include "shell/account_commands.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "net/sign_in_providers.h"
#include "shell/auth_state.h"
#include "shell/command_args.h"
#include "shell/explain_command.h"
#include "shell/garage_server.h"
#include "shell/session_change.h"
#include "shell/social_sign_in.h"
#include "shell/sync_commands.h"

namespace gearloom {

namespace {

// Turns the page's arguments into calls on the sign-in, garage and explanation bodies, and their
// results into command replies. A handler that reads arguments returns the argument error before
// its body sends a request. The two social commands work through `Social`: the first clears it and
// may leave a pending sign-in there, the second takes that out again. Password sign-in relies
// instead on a count of cancels, taken from `Auth` at its start and compared at its end.
std::optional<CommandReply> check_value(const Json& args, std::string_view command,
                                        std::string_view key) {
  Result<const Json*> value = read_command_value(args, command, key);
  if (!value) return CommandReply::fail(value.error());
  return std::nullopt;
}

// The body's result as the command's answer.
CommandReply reply_of(Result<Json> result) {
  if (!result) return CommandReply::fail(result.error());
  return CommandReply::of(result.value());
}

}  // namespace

// A `sign_in_cancel` that comes while the sign-in runs ends it: the pair
// that arrives later is dropped (nothing held, nothing stored) and the
// command answers "cancelled", whatever the server said.
CommandReply command_sign_in(AppHandle& app, Json args) {
  Auth& auth = app.states.get<Auth>();
  // Taken before anything else, so a cancel that comes at a later point of this command changes
  // the count and is noticed below.
  const std::uint64_t cancels = sign_in_cancels(auth);
  Result<std::string> email = read_command_text(args, "sign_in", "email");
  if (!email) return CommandReply::fail(email.error());
  Result<std::string> password = read_command_text(args, "sign_in", "password");
  if (!password) return CommandReply::fail(password.error());
  Result<SignIn> signed_in = password_sign_in(app.server, email.value(), password.value());
  if (!signed_in) {
    return CommandReply::fail(sign_in_cancelled(auth, cancels) ? "cancelled" : signed_in.error());
  }
  // Written to text here because the next statement moves the account out of `signed_in`.
  CommandReply reply = CommandReply::of(signed_in.value().account);
  SignedInSession session{std::move(signed_in.value().tokens),
                          std::move(signed_in.value().account)};
  if (!begin_session_unless_cancelled(auth, app.platform, std::move(session), cancels)) {
    return CommandReply::fail("cancelled");
  }
  return reply;
}

CommandReply command_sign_in_options(AppHandle& app, Json) {
  return reply_of(list_sign_in_options(app.server));
}

CommandReply command_sign_in_social(AppHandle& app, Json args) {
  Result<std::string> provider = read_command_text(args, "sign_in_social", "provider");
  if (!provider) return CommandReply::fail(provider.error());
  Social& social = app.states.get<Social>();
  social.cancel->store(false);  // an earlier cancel must not end this sign-in
  {
    // A sign-in still waiting for its terms is dropped, so a later accept cannot finish an attempt
    // that this one replaced. The cancel flag is atomic and needs no lock.
    std::lock_guard<std::mutex> hold(social.lock);
    social.pending.reset();
  }
  return reply_of(social_sign_in(app, provider.value(), social.cancel));
}

CommandReply command_sign_in_social_terms(AppHandle& app, Json args) {
  Result<bool> accept = read_command_flag(args, "sign_in_social_terms", "accept");
  if (!accept) return CommandReply::fail(accept.error());
  Social& social = app.states.get<Social>();
  std::optional<PendingSocialSignIn> pending;
  {
    std::lock_guard<std::mutex> hold(social.lock);
    // The swap empties `Social` under the lock, so of two terms commands only one gets the sign-in
    // and the other answers kSignInExpired. A refusal uses it up too: after accept=false, a second
    // try with true finds nothing.
    pending.swap(social.pending);
  }
  if (!pending) return CommandReply::fail(kSignInExpired);
  if (!accept.value()) return CommandReply::fail("cancelled");
  return reply_of(accept_terms_sign_in(app, std::move(*pending)));
}

CommandReply command_garage_pull(AppHandle& app, Json) { return reply_of(pull_garage(app)); }

CommandReply command_garage_create(AppHandle& app, Json args) {
  // Checked first because `args["bike"]` on a mutable Json would add a null member for a missing
  // key. A null that the page sent does pass.
  if (auto refused = check_value(args, "garage_create", "bike")) return *refused;
  return reply_of(create_garage_bike(app, args["bike"]));
}

CommandReply command_garage_edit(AppHandle& app, Json args) {
  Result<std::string> id = read_command_text(args, "garage_edit", "id");
  if (!id) return CommandReply::fail(id.error());
  if (auto refused = check_value(args, "garage_edit", "edits")) return *refused;
  return reply_of(edit_garage_bike(app, id.value(), args["edits"]));
}

CommandReply command_garage_sync(AppHandle& app, Json) { return reply_of(sync_garage(app)); }

CommandReply command_halvex_explain(AppHandle& app, Json args) {
  ExplainArgs explain;
  // Missing and null both give none for the three optional texts, so only a value of another type
  // stops the command.
  auto question = read_optional_command_text(args, "halvex_explain", "question");
  if (!question) return CommandReply::fail(question.error());
  explain.question = std::move(question).value();
  // "focus" may be any value; it goes to the engine operation unchanged.
  if (auto focus = args.find("focus"); focus != args.end() && !focus->is_null()) {
    // Moved, since `args` belongs to this call and is not read for this key again; null counts as
    // not given.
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
