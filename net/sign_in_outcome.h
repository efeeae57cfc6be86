// The end of a social sign-in on the accounts server: its answer to an ID
// token or a code exchange read as an outcome, the shape check of an ID
// token, the ID token's submission (with the terms step), and what a sign-in
// that waits for the rider's terms keeps.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "engine/core/json.h"
#include "net/http_client.h"
#include "net/oauth.h"

namespace gearloom {

// A sign-in that waits for the rider to accept the terms; it expires
// kPendingSignInLife after `started`.
struct PendingSocialSignIn {
  std::string provider;
  std::string id_token;
  std::string nonce;
  std::chrono::steady_clock::time_point started{};
};

inline constexpr std::chrono::seconds kPendingSignInLife{600};
inline constexpr const char* kSignInExpired = "That sign-in expired. Please start again.";

struct SignedInOutcome {
  TokenPair tokens;
  std::string provider;
  bool account_created = false;
  bool linked = false;
};

struct FailedOutcome {
  std::string code;  // never empty
  std::optional<std::string> message;
  bool needs_terms = false;
};

using SignInOutcome = std::variant<SignedInOutcome, FailedOutcome>;

// How a social sign-in or a terms step ends.
struct SignInCancelled {};
struct SignInFailed {
  std::string sentence;
};
using SocialSignInResult =
    std::variant<SignedInOutcome, PendingSocialSignIn, SignInCancelled, SignInFailed>;

// 200 or 201 with a token pair signs in; anything else fails with the
// reply's "code" (else "http_<status>"), "message" and the terms request.
SignInOutcome parse_signin_response(const std::string& provider, std::uint16_t status,
                                    const Json& body);

// The token when it is at most 8191 bytes with exactly two ".".
std::optional<std::string> check_id_token_shape(const std::optional<std::string>& token);

// {"accept_terms":true (only when accepted),"client","id_token","nonce"}.
Json id_token_body(const PendingSocialSignIn& pending, bool accept_terms);

// POST /auth/<provider> with the ID token, unless the pending sign-in has
// expired: signed in, needs terms (the same pending sign-in, on a first
// submission only), or failed with its sentence.
SocialSignInResult submit_id_token(ServerClient& client, PendingSocialSignIn pending,
                                   bool accept_terms);

}  // namespace gearloom
