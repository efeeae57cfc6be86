// The two browser routes of a social sign-in: the random state, nonce and
// PKCE verifier, the authorization addresses the browser is sent to, and the
// broker's code exchange.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/result.h"
#include "net/http_client.h"

namespace gearloom {

// Google's published OAuth 2.0 authorization endpoint.
inline constexpr const char* kGoogleAuthorizeEndpoint =
    "https://accounts.google.com/o/oauth2/v2/auth";

inline constexpr std::uint16_t kGooglePorts[] = {47613, 47614};
inline constexpr const char* kGoogleRedirectPath = "/oauth/google";
inline constexpr const char* kBrokerRedirectPath = "/callback";

// `count` bytes from getrandom(2) in base64url without padding, or
// "OS random source" when the system cannot give them.
Result<std::string> random_url_token(std::size_t count);

// base64url(SHA-256(verifier)), the PKCE S256 challenge.
std::string pkce_challenge(std::string_view verifier);

// application/x-www-form-urlencoded pairs joined by "&": letters, digits and
// "*-._" as they are, space as "+", every other byte "%XX".
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs);

struct GoogleRequest {
  std::string client_id, redirect_uri, state, nonce;
};
std::string google_authorization_url(const GoogleRequest& request);

struct BrokerRequest {
  std::string accounts_base, authorize_path, provider, redirect_uri, state, challenge;
};
// The base without its trailing "/"s, the path unchanged, then the query.
std::string broker_authorization_url(const BrokerRequest& request);

// {"client","code","code_verifier","grant_type":"authorization_code","redirect_uri"}.
Json code_exchange_body(const std::string& code, const std::string& verifier,
                        const std::string& redirect_uri);

// POST of the exchange to the accounts base followed by `token_path`; the
// reply for any status, or "timeout" / "network".
Result<HttpReply> exchange_authorization_code(ServerClient& client, const std::string& token_path,
                                              const std::string& code, const std::string& verifier,
                                              const std::string& redirect_uri);

}  // namespace gearloom
