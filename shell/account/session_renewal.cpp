// The one renewal of a refused session.
#include "shell/account/session_renewal.h"

#include <cstdint>
#include <mutex>
#include <optional>

#include "net/oauth.h"
#include "shell/account/refresh_token.h"

namespace gearloom {

namespace {

struct Copied {
  TokenPair tokens;
  std::uint64_t changes = 0;
};

std::optional<Copied> copy_session(Auth& auth) {
  std::lock_guard<std::mutex> hold(auth.lock);
  if (!auth.session) return std::nullopt;
  return Copied{auth.session->tokens, auth.changes};
}

// The access token to retry with, or none when the rider signed out while
// the renewal was on its way.
std::optional<std::string> keep_renewed(Auth& auth, Platform& platform, const Copied& copied,
                                        TokenPair renewed) {
  std::lock_guard<std::mutex> hold(auth.lock);
  if (!auth.session) return std::nullopt;
  if (auth.changes != copied.changes) return auth.session->tokens.access_token;
  store_refresh_token(platform, renewed);
  std::string access = renewed.access_token;
  auth.session->tokens = std::move(renewed);
  ++auth.changes;
  return access;
}

}  // namespace

Result<Json> call_with_renewal(Auth& auth, Platform& platform, const ServerSettings& settings,
                               const SignedInCall& call) {
  Result<ServerClient> client = build_http_client(settings);
  if (!client) return std::move(client).take_error();
  std::optional<Copied> copied = copy_session(auth);
  if (!copied) return make_error("signed_out");

  Result<Json> first = call(client.value(), copied->tokens.access_token);
  if (first || first.error() != "signed_out") return first;

  Result<TokenPair> renewed = refresh_tokens(client.value(), copied->tokens.refresh_token);
  if (!renewed) return std::move(renewed).take_error();
  std::optional<std::string> access =
      keep_renewed(auth, platform, *copied, std::move(renewed).value());
  if (!access) return make_error("signed_out");
  return call(client.value(), *access);
}

}  // namespace gearloom
