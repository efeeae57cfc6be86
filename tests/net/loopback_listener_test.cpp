// The loopback listener on ports the system picks: binding, every kind of
// request with its exact response bytes, a sign-in parameter given twice,
// the bounds on a slow or oversized request, idle connections beside the
// redirect and the bound on open ones, cancel and time-out, and the sockets
// a child process must not keep.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "net/loopback_listener.h"
#include "net/sign_in_pages.h"

extern char** environ;

namespace gearloom {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kState = "S3cr3t";

// A connection whose reads give up after 10 s, so a listener that never
// answers fails a test instead of hanging it.
int connect_to(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval patience{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// Everything the listener sends until it closes (a reset ends it too).
std::string read_until_closed(int fd) {
  std::string got;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

std::string read_to_end(int fd) {
  std::string got = read_until_closed(fd);
  ::close(fd);
  return got;
}

// Sends the request, ends the sending side, and reads the response.
std::string send_request(std::uint16_t port, std::string_view request) {
  int fd = connect_to(port);
  send_all(fd, request);
  ::shutdown(fd, SHUT_WR);
  return read_to_end(fd);
}

// A wait on a listener of "/callback" run on its own thread.
struct Waiting {
  explicit Waiting(WaitLimits limits = {})
      : listener(std::move(bind_loopback({0}, "/callback")).value()),
        result(std::async(std::launch::async, [this, limits] {
          return wait_for_sign_in_redirect(listener, kState, cancel, limits);
        })) {}
  ~Waiting() {
    cancel = true;
    if (result.valid()) result.wait();
  }
  // The wait's end: the parameters as "name=value;" pairs, or its word.
  std::string end() {
    cancel = true;
    Result<QueryParams> params = result.get();
    if (!params) return params.error();
    std::string text;
    for (const auto& [name, value] : params.value()) text += name + "=" + value + ";";
    return text;
  }
  std::atomic<bool> cancel{false};
  LoopbackListener listener;
  std::future<Result<QueryParams>> result;
};

// Local connections that send no whole request, closed at the end of the
// test (before the wait's own end).
struct IdleConnections {
  ~IdleConnections() {
    for (int fd : fds) ::close(fd);
  }
  std::vector<int> fds;
};

// Whether the listener closed the connection, without a byte of response,
// within `limit`.
bool closed_silently(int fd, std::chrono::milliseconds limit) {
  pollfd ready{fd, POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(limit.count())) != 1) return false;
  char byte = 0;
  return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

bool still_open(int fd) {
  pollfd ready{fd, POLLIN, 0};
  return ::poll(&ready, 1, 0) == 0;
}

std::string head(const char* status, const char* type, std::size_t length) {
  return std::string("HTTP/1.1 ") + status + "\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(length) +
         "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nConnection: close\r\n\r\n";
}

std::string html(const char* status, const std::string& page) {
  return head(status, "text/html; charset=utf-8", page.size()) + page;
}

TEST(LoopbackListener, AnswersEachRequestWithTheseBytes) {
  const std::string not_found = head("404 Not Found", "text/plain", 9) + "Not found";
  const std::string relay = html("200 OK", sign_in_relay_page());
  const std::string mismatch = html(
      "400 Bad Request", sign_in_result_page("This sign-in link doesn't match Gearloom's request",
                                             "Go back to Gearloom and start the sign-in again."));
  const std::string finished =
      html("200 OK", sign_in_result_page("You're signed in to Gearloom",
                                         "You can close this tab and go back to Gearloom."));
  const std::string unfinished = html(
      "200 OK",
      sign_in_result_page("Sign-in didn't finish", "Go back to Gearloom to see what happened."));
  struct Case {
    std::string request;
    std::string response;
    std::string end;  // the wait's end once the request was answered
  };
  const std::string http = " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const Case cases[] = {
      {"GET /favicon.ico" + http, not_found, "cancelled"},
      {"POST /callback?state=S3cr3t&code=c" + http, not_found, "cancelled"},
      {"get /callback?state=S3cr3t&code=c" + http, not_found, "cancelled"},
      {"GET\t/callback?state=S3cr3t&code=c" + http, not_found, "cancelled"},
      {"GET /callback/" + http, not_found, "cancelled"},
      {"GET /Callback?state=S3cr3t" + http, not_found, "cancelled"},
      {"GET /%63allback?state=S3cr3t" + http, not_found, "cancelled"},
      {"", not_found, "cancelled"},
      {"GET", not_found, "cancelled"},
      {"GET /callback" + http, relay, "cancelled"},
      {"GET /callback?" + http, relay, "cancelled"},
      {"GET /callback?code=c" + http, mismatch, "cancelled"},
      {"GET /callback?state=S3cr3tX" + http, mismatch, "cancelled"},
      {"GET /callback?state=S3cr3u" + http, mismatch, "cancelled"},
      {"GET /callback?state=S3cr3t&state=x" + http, mismatch, "cancelled"},
      // Bytes that are not UTF-8 in a line: closed without a response.
      {"GET /callback?state=\xFF" + http, "", "cancelled"},
      {"GET /callback?state=S3cr3t HTTP/1.1\r\nX-A: \xC3\r\n\r\n", "", "cancelled"},
      // The right state ends the wait with every parameter, decoded.
      {"GET /callback?state=S3cr3t&code=a+b%2Bc" + http, finished, "code=a b+c;state=S3cr3t;"},
      {"GET  /callback?state=S3cr3t&&flag&v=%FF%e2%82%ac" + http, finished,
       "flag=;state=S3cr3t;v=\xEF\xBF\xBD\xE2\x82\xAC;"},
      {"GET /callback?state=S3cr3t\xE3\x80\x80trailing" + http, finished, "state=S3cr3t;"},
      {"GET /callback?error=access_denied&state=S3cr3t" + http, unfinished,
       "error=access_denied;state=S3cr3t;"},
      // The stream may end without the blank line.
      {"GET /callback?state=S3cr3t&code=1 HTTP/1.1\r\nHost: x", finished, "code=1;state=S3cr3t;"},
  };
  for (const Case& c : cases) {
    Waiting waiting;
    EXPECT_EQ(send_request(waiting.listener.port(), c.request), c.response) << c.request;
    EXPECT_EQ(waiting.end(), c.end) << c.request;
  }
}

TEST(LoopbackListener, ASignInParameterGivenTwiceIsNoSignIn) {
  const std::string mismatch = html(
      "400 Bad Request", sign_in_result_page("This sign-in link doesn't match Gearloom's request",
                                             "Go back to Gearloom and start the sign-in again."));
  const std::string finished =
      html("200 OK", sign_in_result_page("You're signed in to Gearloom",
                                         "You can close this tab and go back to Gearloom."));
  struct Case {
    std::string query;
    bool taken;
    std::string end;  // the wait's end: the query's parameters, or the later good redirect's
  };
  const std::string later = "code=later;state=S3cr3t;";
  const Case cases[] = {
      {"state=wrong&state=S3cr3t&code=A&code=B&code", false, later},
      {"state=S3cr3t&state=S3cr3t&code=A", false, later},
      {"state=S3cr3t&code=A&code=B", false, later},
      {"state=S3cr3t&code=A&c%6Fde=B", false, later},
      {"state=S3cr3t&code=A&code", false, later},
      {"state=S3cr3t&error=access_denied&error=server_error", false, later},
      {"state=S3cr3t&id_token=a.b.c&id_token=d.e.f", false, later},
      {"state=S3cr3t&id_token=a.b.c&nonce=n1&nonce=n2", false, later},
      // Any other name may come twice and keeps its last value; names are
      // compared exactly.
      {"state=S3cr3t&code=A&scope=x&scope=y", true, "code=A;scope=y;state=S3cr3t;"},
      {"state=S3cr3t&error=e&error_description=a&error_description=b", true,
       "error=e;error_description=b;state=S3cr3t;"},
      {"state=S3cr3t&code=A&Code=B", true, "Code=B;code=A;state=S3cr3t;"},
  };
  for (const Case& c : cases) {
    Waiting waiting;
    const std::uint16_t port = waiting.listener.port();
    const std::string response =
        send_request(port, "GET /callback?" + c.query + " HTTP/1.1\r\n\r\n");
    if (c.taken) {
      EXPECT_TRUE(response.starts_with("HTTP/1.1 200 OK\r\n")) << c.query;
    } else {
      EXPECT_EQ(response, mismatch) << c.query;
      if (response != mismatch) continue;
      // The wait goes on and takes the real redirect.
      EXPECT_EQ(send_request(port, "GET /callback?state=S3cr3t&code=later HTTP/1.1\r\n\r\n"),
                finished)
          << c.query;
    }
    EXPECT_EQ(waiting.end(), c.end) << c.query;
  }
}

TEST(LoopbackListener, AStrayRequestDoesNotEndTheWait) {
  Waiting waiting;
  const std::uint16_t port = waiting.listener.port();
  EXPECT_NE(send_request(port, "GET /callback?state=forged HTTP/1.1\r\n\r\n").find("400 Bad"),
            std::string::npos);
  EXPECT_NE(send_request(port, "GET /callback?state=S3cr3t&code=c HTTP/1.1\r\n\r\n").find("200 OK"),
            std::string::npos);
  EXPECT_EQ(waiting.result.get().value().at("code"), "c");
}

TEST(LoopbackListener, RequestHeadsAreBoundedInSizeAndTime) {
  Waiting waiting;
  const std::uint16_t port = waiting.listener.port();
  const std::string good = "GET /callback?state=S3cr3t&code=c HTTP/1.1\r\n";

  // 70 KiB of header: closed without a response; 60 KiB (a long token and
  // the cookies) still passes.
  EXPECT_EQ(send_request(port, good + "Cookie: " + std::string(70 * 1024, 'c') + "\r\n\r\n"), "");

  // A byte a second never lets the request finish within the 5 s of a
  // request: the connection is closed after those 5 s, while the trickle
  // still has most of its bytes to send.
  int fd = connect_to(port);
  const auto started = Clock::now();
  std::atomic<std::size_t> sent{0};
  std::thread trickle([fd, &good, &sent] {
    for (char c : good) {
      if (::send(fd, &c, 1, MSG_NOSIGNAL) <= 0) return;
      ++sent;
      std::this_thread::sleep_for(1s);
    }
  });
  EXPECT_EQ(read_until_closed(fd), "");
  const auto held = Clock::now() - started;
  const std::size_t sent_when_closed = sent;
  trickle.join();
  ::close(fd);
  EXPECT_GE(held, 4500ms);
  EXPECT_LT(sent_when_closed, good.size());

  std::string response =
      send_request(port, good + "Cookie: " + std::string(60 * 1024, 'c') + "\r\n\r\n");
  EXPECT_NE(response.find("You're signed in to Gearloom"), std::string::npos);
  EXPECT_EQ(waiting.end(), "code=c;state=S3cr3t;");
}

TEST(LoopbackListener, IdleConnectionsDoNotHoldUpTheRedirect) {
  // The idle connections are never closed for their time: the redirect is
  // answered beside them, not after them.
  WaitLimits limits;
  limits.request = 24h;
  Waiting waiting(limits);
  const std::uint16_t port = waiting.listener.port();
  // Sixty local connections that never finish a request: half silent, half
  // stopped inside the headers of a request the wait would not take.
  IdleConnections idle;
  for (int i = 0; i < 60; ++i) {
    idle.fds.push_back(connect_to(port));
    if (i % 2 == 1) {
      send_all(idle.fds.back(), "GET /callback?state=idle HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    }
  }
  std::this_thread::sleep_for(200ms);

  int fd = connect_to(port);
  send_all(fd, "GET /callback?state=S3cr3t&code=c HTTP/1.1\r\n\r\n");
  const std::string response = read_to_end(fd);
  EXPECT_NE(response.find("You're signed in to Gearloom"), std::string::npos);
  waiting.result.wait();  // ended by the redirect, before end() sets the cancel
  EXPECT_EQ(waiting.end(), "code=c;state=S3cr3t;");

  // The wait's end closed the others, none with a response.
  for (int idle_fd : idle.fds) EXPECT_TRUE(closed_silently(idle_fd, 1000ms));
}

TEST(LoopbackListener, AFullListenerMakesRoomByClosingTheLongestSilent) {
  Waiting waiting;
  const std::uint16_t port = waiting.listener.port();
  IdleConnections idle;
  for (std::size_t i = 0; i < kMaxOpenConnections; ++i) idle.fds.push_back(connect_to(port));
  std::this_thread::sleep_for(200ms);
  // The first one speaks (a head it never finishes) and so is no longer the
  // longest silent.
  send_all(idle.fds[0], "GET /callback?state=S3cr3t");
  std::this_thread::sleep_for(200ms);

  for (int i = 0; i < 3; ++i) idle.fds.push_back(connect_to(port));
  for (std::size_t i = 1; i <= 3; ++i) EXPECT_TRUE(closed_silently(idle.fds[i], 2000ms)) << i;
  EXPECT_TRUE(still_open(idle.fds[0]));
  for (std::size_t i = 4; i < idle.fds.size(); ++i) EXPECT_TRUE(still_open(idle.fds[i])) << i;

  // With every place taken, a cancel still ends the wait (its own limit is
  // minutes away).
  waiting.cancel = true;
  EXPECT_EQ(waiting.result.get().error(), "cancelled");
  for (int idle_fd : idle.fds) EXPECT_TRUE(closed_silently(idle_fd, 1000ms));
}

TEST(LoopbackListener, CancelAndTimeOut) {
  {
    Waiting waiting;
    std::this_thread::sleep_for(200ms);
    waiting.cancel = true;  // the wait's own limit is minutes away
    EXPECT_EQ(waiting.result.get().error(), "cancelled");
  }
  WaitLimits limits;
  limits.wait = 150ms;
  Waiting short_wait(limits);
  EXPECT_EQ(short_wait.result.get().error(), "timeout");
}

TEST(LoopbackListener, BindsTheFirstFreePortOffered) {
  Result<LoopbackListener> any = bind_loopback({0}, "/callback");
  ASSERT_TRUE(any) << any.error();
  EXPECT_NE(any.value().port(), 0);
  EXPECT_EQ(any.value().redirect_uri(),
            "http://127.0.0.1:" + std::to_string(any.value().port()) + "/callback");

  LoopbackListener other = std::move(bind_loopback({0}, "/x")).value();
  Result<LoopbackListener> second = bind_loopback({any.value().port(), 0}, "/x");
  ASSERT_TRUE(second);
  EXPECT_NE(second.value().port(), any.value().port());

  for (std::vector<std::uint16_t> ports :
       {std::vector<std::uint16_t>{any.value().port(), other.port()},
        std::vector<std::uint16_t>{}}) {
    Result<LoopbackListener> none = bind_loopback(ports, "/x");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(),
              "Another program is using Gearloom's sign-in port. Close other Gearloom windows "
              "and try again.");
  }
}

TEST(LoopbackListener, ThePortIsFreeAgainOnceTheListenerIsDropped) {
  // Right after a finished redirect (its connection in TIME_WAIT).
  std::uint16_t port = 0;
  {
    Waiting waiting;
    port = waiting.listener.port();
    // As a browser does: the listener closes first, so its side of the
    // connection waits out TIME_WAIT on the port.
    int fd = connect_to(port);
    send_all(fd, "GET /callback?state=S3cr3t HTTP/1.1\r\n\r\n");
    EXPECT_NE(read_to_end(fd).find("200 OK"), std::string::npos);
    EXPECT_EQ(waiting.end(), "state=S3cr3t;");
  }
  Result<LoopbackListener> again = bind_loopback({port}, "/callback");
  ASSERT_TRUE(again) << again.error();

  // A program started while the listener was open (the browser) does not
  // inherit it and keep the port.
  pid_t child = 0;
  char sleep_program[] = "/bin/sleep";
  char seconds[] = "5";
  char* argv[] = {sleep_program, seconds, nullptr};
  ASSERT_EQ(posix_spawn(&child, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
  { LoopbackListener dropped = std::move(again).value(); }
  Result<LoopbackListener> after_child = bind_loopback({port}, "/callback");
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(after_child) << after_child.error();
}

}  // namespace
}  // namespace gearloom
