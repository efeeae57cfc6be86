// The blocking HTTP client for the maker's servers (libcurl). One client
// serves one piece of network work (a sign-in, one Garage call with its
// renewal and retry) and is dropped with it; it keeps its connections for
// that piece only.
//
// Every request: the user agent "CorvantisGearloom/0.1.3"; peer and host
// verification always on; https only (plain http to 127.0.0.1 only where
// the settings allow it); no redirect is ever followed, so a 3xx is one more
// status and its target gets nothing (a followed 307 would resend the
// password or the token elsewhere); no "Expect: 100-continue"; no signals.
// Two deadlines: the first (sending plus the reply's head) running out is a
// time-out; the second (the body, from the end of the head) running out, a
// connection that breaks after the head, or a body over 16 MiB gives the
// reply with a null body.
//
// No request goes out twice: a POST or a PUT takes a connection of its own,
// opened for it and closed after it, so libcurl never resends it on a new
// connection when a kept-alive one turns out dead (only a reused connection
// is resent on). A header value holding CR, LF or NUL (it would end the
// line) is never sent: the call fails as a network failure before any
// connection.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/json.h"
#include "engine/core/result.h"
#include "net/server_settings.h"

namespace gearloom {

// The longest body read; a longer one counts as unreadable.
inline constexpr std::size_t kMaxReplyBody = 16u << 20;

inline constexpr const char* kUserAgent = "CorvantisGearloom/0.1.3";

enum class Transport { ok, timeout, network };

// The reply: the status and the body as one JSON value (null when the body
// could not be read whole or is not one JSON value). A body read whole that
// is no JSON (a plain-text refusal, a proxy's page) is kept as it came in
// `text`, unchecked: whoever shows it bounds and cleans it first.
struct HttpReply {
  std::uint16_t status = 0;
  Json body;
  std::string text;
};

struct HttpOutcome {
  Transport transport = Transport::ok;
  HttpReply reply;  // meaningful when transport is ok
};

struct HttpRequest {
  std::string_view method;  // "GET", "POST" or "PUT"
  std::string url;
  std::optional<std::string> bearer;     // "Authorization: Bearer " + token, exactly
  bool accept_json = true;               // "Accept: application/json"; else the default "*/*"
  std::optional<std::string> json_body;  // sent with "Content-Type: application/json"
};

// The body read as one JSON value, whitespace around it allowed; null for
// anything else.
Json read_reply_body(std::string_view text);

class ServerClient {
 public:
  ~ServerClient();
  ServerClient(ServerClient&&) noexcept;
  ServerClient& operator=(ServerClient&&) = delete;
  ServerClient(const ServerClient&) = delete;

  const ServerSettings& settings() const { return settings_; }
  // Blocks the calling thread for the whole request.
  HttpOutcome send(const HttpRequest& request);

 private:
  friend Result<ServerClient> build_http_client(const ServerSettings& settings);
  struct Handles;
  ServerClient(ServerSettings settings, std::unique_ptr<Handles> handles);

  ServerSettings settings_;
  std::unique_ptr<Handles> handles_;
};

// Once per process, before any worker runs a request.
void init_http_library();

// The client, or "http client" when libcurl cannot give one.
Result<ServerClient> build_http_client(const ServerSettings& settings);

}  // namespace gearloom
