// The signed-in session's tokens: the pair the accounts server answers to a
// sign-in or a renewal, the password sign-in (login, then the account read
// with the new access token) and the renewal with the refresh token.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/core/json.h"
#include "engine/core/result.h"
#include "net/http_client.h"

namespace gearloom {

struct TokenPair {
  std::string access_token;
  std::int64_t access_expires_at = 0;
  std::string refresh_token;
  std::int64_t refresh_expires_at = 0;
};

// The login client name the server knows this program by.
inline constexpr const char* kLoginClient = "gearloom-win";

// An object with the four members (others ignored) or an array of exactly
// four in the order access_token, access_expires_at, refresh_token,
// refresh_expires_at; tokens are texts (empty allowed) without a control
// byte (below 0x20, or 0x7F: it could end a header line), expiries JSON
// integers within 64 signed bits. None for anything else.
std::optional<TokenPair> parse_token_pair(const Json& value);

// {"client":"gearloom-win","email":...,"password":...}, both as given.
Json login_body(const std::string& email, const std::string& password);

// The error of a login refused with `status` (any but 200): the reply's
// text "message" made fit to show (shown_server_text), else, when it sent
// none or only blanks, "login http {status}", so the page can tell a
// server in trouble from a refusal.
std::string refused_sign_in_text(std::uint16_t status, const Json& body);

struct SignIn {
  TokenPair tokens;
  Json account;
};

// Login, then the account read. Errors: "timeout", "network",
// refused_sign_in_text for any status but 200,
// "Unexpected sign-in response", and the account read's errors (the new
// pair is then dropped).
Result<SignIn> password_sign_in(const ServerSettings& settings, const std::string& email,
                                const std::string& password);

// The new pair; "timeout", "network", "Unexpected refresh response",
// "signed_out" for 400 and 401 (the token refused), or "refresh http
// {status}" for any other status but 200 (the token still good).
Result<TokenPair> refresh_tokens(ServerClient& client, const std::string& refresh_token);

}  // namespace gearloom
