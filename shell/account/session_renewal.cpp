// The one renewal of a refused session.
#include "shell/account/session_renewal.h"

#include <cstdint>
#include <mutex>
#include <optional>

#include "net/oauth.h"
#include "shell/account/account_identity.h"
#include "shell/account/refresh_token.h"
#include "shell/account/session_change.h"

namespace gearloom {

namespace {

struct Copied {
  TokenPair tokens;
  std::uint64_t changes = 0;
};

// Whether the held session is the account's (any session without one).
bool held_for(const Auth& auth, const std::optional<std::string>& account) {
  return auth.session && (!account || account_key(auth.session->account) == *account);
}

std::optional<Copied> copy_session(Auth& auth, const std::optional<std::string>& account) {
  std::lock_guard<std::mutex> hold(auth.lock);
  if (!held_for(auth, account)) return std::nullopt;
  return Copied{auth.session->tokens, auth.changes};
}

// The session to retry with (its access token and number), or none when the
// rider signed out while the renewal was on its way.
std::optional<Copied> keep_renewed(Auth& auth, Platform& platform, const Copied& copied,
                                   TokenPair renewed, const std::optional<std::string>& account) {
  std::lock_guard<std::mutex> hold(auth.lock);
  if (!held_for(auth, account)) return std::nullopt;
  if (auth.changes != copied.changes) return Copied{auth.session->tokens, auth.changes};
  store_refresh_token(platform, renewed);
  auth.session->tokens = std::move(renewed);
  ++auth.changes;
  return Copied{auth.session->tokens, auth.changes};
}

// A call's answer for the session `used`: "signed_out" ends that session.
Result<Json> answer_for(Auth& auth, Platform& platform, const Copied& used, Result<Json> answer) {
  if (!answer && answer.error() == "signed_out") end_refused_session(auth, platform, used.changes);
  return answer;
}

}  // namespace

Result<Json> call_with_renewal(Auth& auth, Platform& platform, const ServerSettings& settings,
                               const SignedInCall& call,
                               const std::optional<std::string>& account) {
  Result<ServerClient> client = build_http_client(settings);
  if (!client) return std::move(client).take_error();
  std::optional<Copied> copied = copy_session(auth, account);
  if (!copied) return make_error("signed_out");

  Result<Json> first = call(client.value(), copied->tokens.access_token);
  if (first || first.error() != "signed_out") return first;

  Result<TokenPair> renewed = refresh_tokens(client.value(), copied->tokens.refresh_token);
  if (!renewed) {
    return answer_for(auth, platform, *copied, std::move(renewed).take_error());
  }
  std::optional<Copied> retry =
      keep_renewed(auth, platform, *copied, std::move(renewed).value(), account);
  if (!retry) return make_error("signed_out");
  return answer_for(auth, platform, *retry, call(client.value(), retry->tokens.access_token));
}

}  // namespace gearloom
