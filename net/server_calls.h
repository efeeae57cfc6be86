// The requests of the maker's accounts server that read and write JSON for a
// signed-in rider: the account, the tuning service's token, and the Garage
// document (read and write). Errors are the short words "timeout",
// "network" and "signed_out", a fixed sentence, or "<call> http <status>".
// Only status 200 is success.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/core/json.h"
#include "engine/core/result.h"
#include "net/http_client.h"

namespace gearloom {

inline constexpr const char* kApiPath = "/wp-json/corvantis/v1";

struct CommunityToken {
  std::string token;
  std::int64_t expires_at = 0;
};

// POST of `body` as compact JSON with "Accept" and "Content-Type"
// application/json and the Bearer token when one is given (empty too); the
// reply for any status, or "timeout" / "network".
Result<HttpReply> send_json_post(ServerClient& client, const std::string& url,
                                 const std::optional<std::string>& bearer, const Json& body);

// GET /me: the account as sent (null when not JSON), its names made fit to
// show (shown_account); "signed_out" on 401, "me http {}" on any other
// status, "network" for every transport failure.
Result<Json> fetch_account(ServerClient& client, const std::string& access_token);

// The account with its texts "display_name" and "name" made fit to show
// (shown_server_text): the page gets them in the sign-in's answer and in
// every "state".
Json shown_account(Json account);

// POST /community/token with {}: "Unexpected token response" when a 200
// reply is not a token, "signed_out" on 401, "community token http {}".
Result<CommunityToken> fetch_community_token(ServerClient& client, const std::string& access_token);

// {"token", "expires_at"} or [token, expires_at]; none for anything else,
// a token holding a control byte (below 0x20, or 0x7F) included.
std::optional<CommunityToken> read_community_token(const Json& body);

// GET /garage: the whole document when it is an object of schema
// "corvantis-garage-v1", else "Unexpected garage response"; "signed_out"
// on 401, "garage http {}".
Result<Json> fetch_remote_garage(ServerClient& client, const std::string& access_token);

// PUT /garage of `body`: the reply as sent (null when not JSON);
// "signed_out" on 401, else garage_write_error.
Result<Json> put_remote_garage(ServerClient& client, const std::string& access_token,
                               const Json& body);

// "garage http {}: {}" with the reply's text "message" made fit to show
// (shown_server_text), else "garage http {}".
std::string garage_write_error(std::uint16_t status, const Json& body);

// The transport failure as its short word.
Error transport_error(Transport transport);

// The exact 64-bit signed integer of a JSON integer; none for fractions,
// exponents, larger integers and everything else.
std::optional<std::int64_t> read_whole_number(const Json& value);

}  // namespace gearloom
