// Token pairs, the password sign-in and the renewal.
#include "net/oauth.h"

#include "engine/core/fmt.h"
#include "net/server_calls.h"
#include "net/server_text.h"

namespace gearloom {

// Both accepted shapes are first reduced to four pointers in one fixed order, so the checks
// further down are written once. The pointers reach into `value`; the tokens are copied only when
// the pair is built.
std::optional<TokenPair> parse_token_pair(const Json& value) {
  const Json* members[4] = {};
  if (value.is_object()) {
    const char* names[4] = {"access_token", "access_expires_at", "refresh_token",
                            "refresh_expires_at"};
    for (int i = 0; i < 4; ++i) {
      auto it = value.find(names[i]);
      if (it == value.end()) return std::nullopt;
      members[i] = &*it;
    }
  } else if (value.is_array() && value.size() == 4) {
    for (int i = 0; i < 4; ++i) members[i] = &value[static_cast<std::size_t>(i)];
  } else {
    return std::nullopt;
  }
  // Indexes 1 and 3 are the expiries, 0 and 2 the tokens. The expiries are not compared with the
  // clock here, so a pair that has already expired still parses.
  std::optional<std::int64_t> access_at = read_whole_number(*members[1]);
  std::optional<std::int64_t> refresh_at = read_whole_number(*members[3]);
  // The string checks must come before get_ref below, which throws on a value of another type.
  if (!members[0]->is_string() || !members[2]->is_string() || !access_at || !refresh_at) {
    return std::nullopt;
  }
  const auto& access = members[0]->get_ref<const std::string&>();
  const auto& refresh = members[2]->get_ref<const std::string&>();
  if (holds_control_byte(access) || holds_control_byte(refresh)) return std::nullopt;
  return TokenPair{access, *access_at, refresh, *refresh_at};
}

// A body that is null, or JSON other than an object, skips to the last line: a 502 with an HTML
// page gives "login http 502".
std::string refused_sign_in_text(std::uint16_t status, const Json& body) {
  if (body.is_object()) {
    auto message = body.find("message");
    if (message != body.end() && message->is_string()) {
      std::string said = shown_server_text(message->get_ref<const std::string&>());
      // The blank test runs on the cleaned text, since that is what would be shown; an empty text
      // fails it as well.
      if (said.find_first_not_of(' ') != std::string::npos) return said;
    }
  }
  return "login http " + fmt_uint(status);
}

Json login_body(const std::string& email, const std::string& password) {
  return Json{{"client", kLoginClient}, {"email", email}, {"password", password}};
}

Result<SignIn> password_sign_in(const ServerSettings& settings, const std::string& email,
                                const std::string& password) {
  Result<ServerClient> client = build_http_client(settings);
  if (!client) return std::move(client).take_error();
  Result<HttpReply> reply =
      send_json_post(client.value(), settings.accounts_base + kApiPath + "/auth/login",
                     std::nullopt, login_body(email, password));
  if (!reply) return std::move(reply).take_error();
  const Json& body = reply.value().body;
  // The status is judged before the body, so tokens in a reply other than 200 are never used.
  if (reply.value().status != 200) {
    return make_error(refused_sign_in_text(reply.value().status, body));
  }
  std::optional<TokenPair> tokens = parse_token_pair(body);
  if (!tokens) return make_error("Unexpected sign-in response");
  Result<Json> account = fetch_account(client.value(), tokens->access_token);
  if (!account) return std::move(account).take_error();
  return SignIn{std::move(*tokens), std::move(account).value()};
}

// The new pair is only returned, not stored: replacing the old one is left to the caller.
Result<TokenPair> refresh_tokens(ServerClient& client, const std::string& refresh_token) {
  Result<HttpReply> reply =
      send_json_post(client, client.settings().accounts_base + kApiPath + "/auth/refresh",
                     std::nullopt, Json{{"refresh_token", refresh_token}});
  if (!reply) return std::move(reply).take_error();
  const std::uint16_t status = reply.value().status;
  // Only 400 and 401 refuse the refresh token itself. Any other status (a
  // server in trouble, a proxy's refusal, a rate limit, a redirect) leaves
  // the token good: the session stays, and the status tells the rider whose
  // fault the failure is.
  if (status == 400 || status == 401) return make_error("signed_out");
  if (status != 200) return make_error("refresh http " + fmt_uint(status));
  // A 200 whose body could not be read arrives as null and fails here, so it ends as an unexpected
  // response and not as "signed_out".
  std::optional<TokenPair> tokens = parse_token_pair(reply.value().body);
  if (!tokens) return make_error("Unexpected refresh response");
  return std::move(*tokens);
}

}  // namespace gearloom
