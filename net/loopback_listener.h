// The small web server on 127.0.0.1 that a browser sign-in redirects to.
// Connections are served side by side, one request per connection, and
// only a GET of the redirect path is served (see net/redirect_request.h for
// the answers). Each connection has its own time and size limit for its
// request head, so a few silent local connections never hold up the
// browser's redirect.
//
// Sockets: the listener and every accepted connection are close-on-exec, so
// a browser started during the wait never inherits them and keeps the port
// after we close it. The listener sets SO_REUSEADDR: Linux keeps a closed
// listener's port in TIME_WAIT, and without it a second sign-in within a
// minute could not bind; on Linux it never lets two listeners share a port,
// so a port another program listens on still fails. Writes never raise
// SIGPIPE.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/result.h"
#include "net/redirect_request.h"

namespace gearloom {

inline constexpr const char* kPortsTaken =
    "Another program is using Gearloom's sign-in port. Close other Gearloom windows and try "
    "again.";

class LoopbackListener {
 public:
  LoopbackListener(int socket, std::string path, std::uint16_t port)
      : socket_(socket), path_(std::move(path)), port_(port) {}
  ~LoopbackListener();
  LoopbackListener(LoopbackListener&& other) noexcept;
  LoopbackListener& operator=(LoopbackListener&&) = delete;
  LoopbackListener(const LoopbackListener&) = delete;

  int socket() const { return socket_; }
  const std::string& path() const { return path_; }
  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT" and the path.
  std::string redirect_uri() const;

 private:
  int socket_;
  std::string path_;
  std::uint16_t port_;
};

// The first of `ports` (0: any free port) that binds and listens on
// 127.0.0.1, non-blocking, backlog 128; kPortsTaken when none does, the
// system's description when the bound port cannot be read back or the
// socket cannot be made non-blocking.
Result<LoopbackListener> bind_loopback(const std::vector<std::uint16_t>& ports,
                                       const std::string& path);

// How many accepted connections may be sending their request heads at once.
// A browser opens a handful to one host; when all are taken, the one that
// has been silent longest is closed without a response to make room.
inline constexpr std::size_t kMaxOpenConnections = 64;

struct WaitLimits {
  // The longest wait for the redirect, from the start of the wait.
  std::chrono::milliseconds wait{300'000};
  // How long one connection may take to send its request line and headers,
  // from its accept (all of them together, not each read).
  std::chrono::milliseconds request{5'000};
  // The longest polling round: the cancel flag is read once per round, and
  // a listener whose accept failed rests this long.
  std::chrono::milliseconds pause{40};
};

// Answers each request until one carries the expected "state"; its query
// parameters, or "cancelled" (the flag, read once per polling round) or
// "timeout". Connections still open then are closed without a response.
Result<QueryParams> wait_for_sign_in_redirect(const LoopbackListener& listener,
                                              const std::string& expected_state,
                                              const std::atomic<bool>& cancel,
                                              const WaitLimits& limits = {});

}  // namespace gearloom
