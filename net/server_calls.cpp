// The account, community-token and Garage requests.
#include "net/server_calls.h"

#include "engine/core/fmt.h"
#include "engine/core/json_read.h"
#include "engine/garage/garage_response.h"
#include "net/server_text.h"

namespace gearloom {

namespace {

std::string api_url(const ServerClient& client, std::string_view path) {
  return client.settings().accounts_base + kApiPath + std::string(path);
}

std::string with_status(std::string_view call, std::uint16_t status) {
  return std::string(call) + " http " + fmt_uint(status);
}

// The pointer refers into `body`, so it must not be used after `body` is moved, changed or
// destroyed. Null covers three cases at once: not an object, no such key, or a value that is not a
// string.
const std::string* text_member(const Json& body, const char* key) {
  if (!body.is_object()) return nullptr;
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

}  // namespace

// Call it only after a check against Transport::ok, since every value other than timeout, ok
// included, becomes "network".
Error transport_error(Transport transport) {
  return make_error(transport == Transport::timeout ? "timeout" : "network");
}

std::optional<std::int64_t> read_whole_number(const Json& value) { return whole_i64(value); }

Result<HttpReply> send_json_post(ServerClient& client, const std::string& url,
                                 const std::optional<std::string>& bearer, const Json& body) {
  // Only a transport failure becomes an error. A 401 or 500 comes back as a value, so the caller
  // has to look at the status.
  HttpOutcome outcome = client.send({"POST", url, bearer, true, write_json(body)});
  if (outcome.transport != Transport::ok) return transport_error(outcome.transport);
  return std::move(outcome.reply);
}

Result<Json> fetch_account(ServerClient& client, const std::string& access_token) {
  HttpOutcome outcome = client.send({"GET", api_url(client, "/me"), access_token, false, {}});
  // A timeout is reported as "network" too, which is why transport_error is not used here.
  if (outcome.transport != Transport::ok) return make_error("network");
  if (outcome.reply.status == 200) return shown_account(std::move(outcome.reply.body));
  if (outcome.reply.status == 401) return make_error("signed_out");
  return make_error(with_status("me", outcome.reply.status));
}

Json shown_account(Json account) {
  // A body that is no object, such as null, passes through unchanged, so fetch_account still
  // succeeds with it on a 200.
  if (!account.is_object()) return account;
  for (const char* key : {"display_name", "name"}) {
    auto it = account.find(key);
    // A missing name or one of another type is left alone; members outside these two keys stay
    // exactly as sent.
    if (it != account.end() && it->is_string()) {
      *it = shown_server_text(it->get_ref<const std::string&>());
    }
  }
  return account;
}

std::optional<CommunityToken> read_community_token(const Json& body) {
  // Both accepted shapes are reduced to these two pointers into `body`, so the checks after the
  // branches are written once. An object may carry further members, but an array must have exactly
  // two elements, token first.
  const Json* token = nullptr;
  const Json* expires = nullptr;
  if (body.is_object()) {
    auto t = body.find("token");
    auto e = body.find("expires_at");
    if (t == body.end() || e == body.end()) return std::nullopt;
    token = &*t;
    expires = &*e;
  } else if (body.is_array() && body.size() == 2) {
    token = &body[0];
    expires = &body[1];
  } else {
    return std::nullopt;
  }
  // The expiry must be a JSON integer: 1700000000 is taken, while "1700000000" and 1700000000.5
  // make the whole reply no token.
  std::optional<std::int64_t> at = read_whole_number(*expires);
  if (!token->is_string() || !at) return std::nullopt;
  const auto& text = token->get_ref<const std::string&>();
  if (holds_control_byte(text)) return std::nullopt;
  return CommunityToken{text, *at};
}

Result<CommunityToken> fetch_community_token(ServerClient& client,
                                             const std::string& access_token) {
  Result<HttpReply> reply =
      send_json_post(client, api_url(client, "/community/token"), access_token, Json::object());
  if (!reply) return std::move(reply).take_error();
  if (reply.value().status == 200) {
    std::optional<CommunityToken> token = read_community_token(reply.value().body);
    if (!token) return make_error("Unexpected token response");
    return std::move(*token);
  }
  if (reply.value().status == 401) return make_error("signed_out");
  return make_error(with_status("community token", reply.value().status));
}

Result<Json> fetch_remote_garage(ServerClient& client, const std::string& access_token) {
  HttpOutcome outcome = client.send({"GET", api_url(client, "/garage"), access_token, true, {}});
  if (outcome.transport != Transport::ok) return transport_error(outcome.transport);
  if (outcome.reply.status == 200) {
    const std::string* schema = text_member(outcome.reply.body, "schema");
    // The null test must come first, as text_member gives null for a body without a text "schema".
    // `schema` points into the reply's body, so the comparison has to be finished before that body
    // is moved out below.
    if (schema == nullptr || *schema != kGarageSchema) {
      return make_error("Unexpected garage response");
    }
    return std::move(outcome.reply.body);
  }
  if (outcome.reply.status == 401) return make_error("signed_out");
  return make_error(with_status("garage", outcome.reply.status));
}

Result<Json> put_remote_garage(ServerClient& client, const std::string& access_token,
                               const Json& body) {
  HttpOutcome outcome =
      client.send({"PUT", api_url(client, "/garage"), access_token, true, write_json(body)});
  if (outcome.transport != Transport::ok) return transport_error(outcome.transport);
  // Unlike the read, a write does not check the schema of what comes back.
  if (outcome.reply.status == 200) return std::move(outcome.reply.body);
  if (outcome.reply.status == 401) return make_error("signed_out");
  return make_error(garage_write_error(outcome.reply.status, outcome.reply.body));
}

// A 409 whose "message" is "Stale copy" gives "garage http 409: Stale copy"; without a text
// message it stays "garage http 409".
std::string garage_write_error(std::uint16_t status, const Json& body) {
  std::string text = with_status("garage", status);
  if (const std::string* message = text_member(body, "message")) {
    text += ": " + shown_server_text(*message);
  }
  return text;
}

}  // namespace gearloom
