// The loopback listener's sockets and its wait.
#include "net/loopback_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>
#include <thread>

#include "engine/core/fmt.h"

namespace gearloom {

namespace {

using Clock = std::chrono::steady_clock;

std::string system_error_text(int code) { return std::system_category().message(code); }

// A listening socket on 127.0.0.1:port, or -1.
int listen_on(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 128) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;  // a response that cannot be written is dropped
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// Reads the request head until it is complete, refused, silent past the
// deadline, or broken; the reader's last step.
RequestHeadReader::Step read_request_head(int fd, RequestHeadReader& reader,
                                          Clock::time_point until) {
  char buffer[8192];
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return RequestHeadReader::Step::refused;
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return RequestHeadReader::Step::refused;
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return RequestHeadReader::Step::refused;
    const RequestHeadReader::Step step =
        got == 0 ? reader.finish() : reader.feed({buffer, static_cast<std::size_t>(got)});
    if (step != RequestHeadReader::Step::more) return step;
  }
}

// One connection: its request read and answered; the parameters when it was
// the redirect with the expected state.
std::optional<QueryParams> serve_connection(int fd, const LoopbackListener& listener,
                                            const std::string& expected_state,
                                            const WaitLimits& limits) {
  const Clock::time_point until = Clock::now() + limits.request;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  timeval send_limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);

  RequestHeadReader reader;
  if (read_request_head(fd, reader, until) != RequestHeadReader::Step::done) {
    ::close(fd);
    return std::nullopt;
  }
  RedirectAnswer answer =
      answer_redirect_request(reader.request_line(), listener.path(), expected_state);
  write_all(fd, answer.response);
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
  return std::move(answer.params);
}

}  // namespace

LoopbackListener::~LoopbackListener() {
  if (socket_ >= 0) ::close(socket_);
}

LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : socket_(other.socket_), path_(std::move(other.path_)), port_(other.port_) {
  other.socket_ = -1;
}

std::string LoopbackListener::redirect_uri() const {
  return "http://127.0.0.1:" + fmt_uint(port_) + path_;
}

Result<LoopbackListener> bind_loopback(const std::vector<std::uint16_t>& ports,
                                       const std::string& path) {
  for (std::uint16_t port : ports) {
    const int fd = listen_on(port);
    if (fd < 0) continue;
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size) != 0) {
      const int code = errno;
      ::close(fd);
      return make_error(system_error_text(code));
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
      const int code = errno;
      ::close(fd);
      return make_error(system_error_text(code));
    }
    return LoopbackListener(fd, path, ntohs(bound.sin_port));
  }
  return make_error(kPortsTaken);
}

Result<QueryParams> wait_for_sign_in_redirect(const LoopbackListener& listener,
                                              const std::string& expected_state,
                                              const std::atomic<bool>& cancel,
                                              const WaitLimits& limits) {
  const Clock::time_point deadline = Clock::now() + limits.wait;
  for (;;) {
    if (cancel.load()) return make_error("cancelled");
    if (Clock::now() > deadline) return make_error("timeout");
    const int fd = ::accept4(listener.socket(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      std::this_thread::sleep_for(limits.pause);
      continue;
    }
    if (std::optional<QueryParams> params =
            serve_connection(fd, listener, expected_state, limits)) {
      return std::move(*params);
    }
  }
}

}  // namespace gearloom
