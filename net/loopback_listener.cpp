// The loopback listener's sockets and its wait.
#include "net/loopback_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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

// One accepted connection while its request head arrives.
struct OpenConnection {
  int fd = -1;
  Clock::time_point until;       // closed without a response once this passes
  Clock::time_point last_heard;  // its accept, or the last bytes it sent
  RequestHeadReader reader;
};

// The connections of one wait, oldest accepted first; whatever is still
// open when the wait ends is closed without a response.
class OpenConnections {
 public:
  OpenConnections() = default;
  ~OpenConnections() {
    for (const OpenConnection& connection : list_) ::close(connection.fd);
  }
  OpenConnections(const OpenConnections&) = delete;
  OpenConnections& operator=(const OpenConnections&) = delete;

  std::vector<OpenConnection>& list() { return list_; }
  std::size_t size() const { return list_.size(); }

  void add(int fd, Clock::time_point now, std::chrono::milliseconds request_limit) {
    list_.push_back({fd, now + request_limit, now, RequestHeadReader()});
  }

  // Takes the connection at `index` out of the set; its socket is the
  // caller's to answer and close.
  int release(std::size_t index) {
    const int fd = list_[index].fd;
    list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(index));
    return fd;
  }

  // Closes the connection at `index` without a response.
  void drop(std::size_t index) { ::close(release(index)); }

  // The connection that has been silent longest (the first accepted of a tie).
  std::size_t oldest_idle() const {
    std::size_t oldest = 0;
    for (std::size_t i = 1; i < list_.size(); ++i) {
      if (list_[i].last_heard < list_[oldest].last_heard) oldest = i;
    }
    return oldest;
  }

  // The earliest deadline of an open connection, or `later` when none is sooner.
  Clock::time_point next_deadline(Clock::time_point later) const {
    for (const OpenConnection& connection : list_) later = std::min(later, connection.until);
    return later;
  }

 private:
  std::vector<OpenConnection> list_;
};

// Writes the answer to a finished head on a blocking socket with a bounded
// send, then ends the connection. A response is about a kibibyte, which the
// socket's send buffer takes at once; the bound is for a broken peer.
void answer_and_close(int fd, std::string_view response) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  timeval send_limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
  write_all(fd, response);
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

// One read of a connection that poll found ready: the reader's step after
// it (more when nothing could be read yet).
RequestHeadReader::Step read_some(OpenConnection& connection, Clock::time_point now) {
  char buffer[8192];
  const ssize_t got = ::recv(connection.fd, buffer, sizeof buffer, 0);
  if (got < 0) {
    const bool later = errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    return later ? RequestHeadReader::Step::more : RequestHeadReader::Step::refused;
  }
  connection.last_heard = now;
  if (got == 0) return connection.reader.finish();
  return connection.reader.feed({buffer, static_cast<std::size_t>(got)});
}

// Poll's view of the listener (first, unless it rests) and the connections.
std::vector<pollfd> poll_set(int listener, bool accepting, OpenConnections& open) {
  std::vector<pollfd> set;
  set.reserve(open.size() + 1);
  set.push_back({accepting ? listener : -1, POLLIN, 0});
  for (const OpenConnection& connection : open.list()) set.push_back({connection.fd, POLLIN, 0});
  return set;
}

// Waits up to `until` for the listener or a connection to be ready; false
// when poll failed for a reason other than a signal.
bool wait_ready(std::vector<pollfd>& set, Clock::time_point until) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
  const int timeout = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
  const int polled = ::poll(set.data(), set.size(), timeout);
  return polled >= 0 || errno == EINTR;
}

// Reads every connection poll found ready and answers each finished head;
// the parameters of the redirect with the expected state, if one came.
std::optional<QueryParams> serve_ready(const std::vector<pollfd>& set, OpenConnections& open,
                                       const LoopbackListener& listener,
                                       const std::string& expected_state) {
  const Clock::time_point now = Clock::now();
  std::vector<OpenConnection>& list = open.list();
  // set[i + 1] is list[i]: the list only shrinks here, so walk it backwards.
  for (std::size_t i = list.size(); i-- > 0;) {
    if (set[i + 1].revents == 0) continue;
    const RequestHeadReader::Step step = read_some(list[i], now);
    if (step == RequestHeadReader::Step::more) continue;
    if (step == RequestHeadReader::Step::refused) {
      open.drop(i);
      continue;
    }
    RedirectAnswer answer =
        answer_redirect_request(list[i].reader.request_line(), listener.path(), expected_state);
    answer_and_close(open.release(i), answer.response);
    if (answer.params) return std::move(answer.params);
  }
  return std::nullopt;
}

// Closes, without a response, each connection whose head did not arrive in time.
void drop_expired(OpenConnections& open) {
  const Clock::time_point now = Clock::now();
  std::vector<OpenConnection>& list = open.list();
  for (std::size_t i = list.size(); i-- > 0;) {
    if (list[i].until <= now) open.drop(i);
  }
}

// Accepts the waiting connections, up to a full set's worth; when the set is
// full the connection silent longest makes room. False when accepting failed
// for a reason other than an empty queue.
bool accept_waiting(const LoopbackListener& listener, OpenConnections& open,
                    const WaitLimits& limits) {
  for (std::size_t taken = 0; taken < kMaxOpenConnections; ++taken) {
    const int fd = ::accept4(listener.socket(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    if (open.size() >= kMaxOpenConnections) open.drop(open.oldest_idle());
    open.add(fd, Clock::now(), limits.request);
  }
  return true;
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
  OpenConnections open;
  // After a failed accept the listener rests one pause, as an idle pass would.
  Clock::time_point accept_again = Clock::now();
  for (;;) {
    if (cancel.load()) return make_error("cancelled");
    const Clock::time_point now = Clock::now();
    if (now > deadline) return make_error("timeout");

    const bool accepting = now >= accept_again;
    Clock::time_point round_end = std::min(now + limits.pause, deadline);
    if (!accepting) round_end = std::min(round_end, accept_again);
    std::vector<pollfd> set = poll_set(listener.socket(), accepting, open);
    if (!wait_ready(set, open.next_deadline(round_end))) {
      std::this_thread::sleep_for(limits.pause);
      continue;
    }
    if (std::optional<QueryParams> params = serve_ready(set, open, listener, expected_state)) {
      return std::move(*params);
    }
    drop_expired(open);
    if (accepting && set[0].revents != 0 && !accept_waiting(listener, open, limits)) {
      accept_again = Clock::now() + limits.pause;
    }
  }
}

}  // namespace gearloom
