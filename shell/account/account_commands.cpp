// The account commands: signing in by e-mail or a provider, out, and
// cancelling a sign-in under way.
#include "shell/account/account_commands.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "net/sign_in_providers.h"
#include "shell/account/auth_state.h"
#include "shell/account/session_change.h"
#include "shell/account/social_sign_in.h"
#include "shell/command/command_args.h"

namespace gearloom {

// A `sign_in_cancel` that comes while the sign-in runs ends it: the pair
// that arrives later is dropped (nothing held, nothing stored) and the
// command answers "cancelled", whatever the server said.
CommandReply command_sign_in(AppHandle& app, Json args) {
  Auth& auth = app.states.get<Auth>();
  const std::uint64_t cancels = sign_in_cancels(auth);
  Result<std::string> email = read_command_text(args, "sign_in", "email");
  if (!email) return CommandReply::fail(email.error());
  Result<std::string> password = read_command_text(args, "sign_in", "password");
  if (!password) return CommandReply::fail(password.error());
  Result<SignIn> signed_in = password_sign_in(app.server, email.value(), password.value());
  if (!signed_in) {
    return CommandReply::fail(sign_in_cancelled(auth, cancels) ? "cancelled" : signed_in.error());
  }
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
    pending.swap(social.pending);
  }
  if (!pending) return CommandReply::fail(kSignInExpired);
  if (!accept.value()) return CommandReply::fail("cancelled");
  return reply_of(accept_terms_sign_in(app, std::move(*pending)));
}

void command_sign_out(AppHandle& app, Json, Respond respond) {
  end_session(app.states.get<Auth>(), app.platform);
  respond(CommandReply::null());
}

void command_sign_in_cancel(AppHandle& app, Json, Respond respond) {
  Social& social = app.states.get<Social>();
  social.cancel->store(true);
  cancel_sign_ins(app.states.get<Auth>());  // an e-mail sign-in under way drops its pair
  {
    std::lock_guard<std::mutex> hold(social.lock);
    social.pending.reset();
  }
  respond(CommandReply::null());
}

}  // namespace gearloom
