// Building the authorization requests and exchanging the broker's code.
#include "net/social_routes.h"

#include <sys/random.h>

#include <cerrno>

#include "engine/core/base64.h"
#include "engine/core/sha256.h"
#include "net/oauth.h"
#include "net/server_calls.h"

namespace gearloom {

namespace {

// Builds the addresses that start a Google or broker sign-in and posts the broker's code back to
// the accounts server. Both addresses pass their fields through form_urlencode. The broker address
// carries only the PKCE challenge and the later exchange carries the verifier, so both must come
// from the same sign-in, with the same redirect_uri.
bool is_unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
         c == '-' || c == '.' || c == '_';
}

void append_encoded(std::string& out, std::string_view text) {
  constexpr char kHex[] = "0123456789ABCDEF";
  // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 0x7F. The two UTF-8 bytes C3 A9
  // become "%C3%A9".
  for (unsigned char c : text) {
    if (is_unreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
}

}  // namespace

Result<std::string> random_url_token(std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t filled = 0;
  // getrandom may give fewer bytes than asked or be interrupted by a signal, so the loop continues
  // from `filled`. A zero result counts as failure, which keeps it from spinning.
  while (filled < count) {
    const ssize_t got = ::getrandom(bytes.data() + filled, count - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return make_error("OS random source");
    filled += static_cast<std::size_t>(got);
  }
  return encode_base64url(bytes);
}

std::string pkce_challenge(std::string_view verifier) {
  return encode_base64url(sha256_bytes(verifier));
}

std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    // A pair adds at least "=", so `out` is non-empty after the first one even when its key and
    // value are empty.
    if (!out.empty()) out += '&';
    append_encoded(out, key);
    out += '=';
    append_encoded(out, value);
  }
  return out;
}

// An id_token response comes back in the URL fragment, which browsers do not send to a server;
// hence the relay page.
std::string google_authorization_url(const GoogleRequest& request) {
  return std::string(kGoogleAuthorizeEndpoint) + "?" +
         form_urlencode({{"client_id", request.client_id},
                         {"redirect_uri", request.redirect_uri},
                         {"response_type", "id_token"},
                         {"scope", "openid email profile"},
                         {"state", request.state},
                         {"nonce", request.nonce},
                         {"prompt", "select_account"}});
}

std::string broker_authorization_url(const BrokerRequest& request) {
  // The path brings its own leading slash: base "host//" and path "/a" give "host/a?". The view
  // only trims; the request stays unchanged.
  std::string_view base = request.accounts_base;
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base) + request.authorize_path + "?" +
         form_urlencode({{"provider", request.provider},
                         {"client", kLoginClient},
                         {"redirect_uri", request.redirect_uri},
                         {"response_type", "code"},
                         {"state", request.state},
                         {"code_challenge", request.challenge},
                         {"code_challenge_method", "S256"}});
}

Json code_exchange_body(const std::string& code, const std::string& verifier,
                        const std::string& redirect_uri) {
  return Json{{"grant_type", "authorization_code"},
              {"code", code},
              {"code_verifier", verifier},
              {"redirect_uri", redirect_uri},
              {"client", kLoginClient}};
}

Result<HttpReply> exchange_authorization_code(ServerClient& client, const std::string& token_path,
                                              const std::string& code, const std::string& verifier,
                                              const std::string& redirect_uri) {
  return send_json_post(client, client.settings().accounts_base + token_path, std::nullopt,
                        code_exchange_body(code, verifier, redirect_uri));
}

}  // namespace gearloom
