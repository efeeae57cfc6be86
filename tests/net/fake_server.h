// A loopback HTTP server for the tests: it listens on 127.0.0.1 on a port
// the system picks, answers each request by its method and path from a
// script (status, body, extra head lines, a delay before the head and one
// before the body, a close half-way through the body, a close before the
// request body is read, a close with no answer at all, a body made from the
// request, a gate the reply waits at until the test opens it), records every
// request, and in its TLS mode serves a certificate made by
// make_test_certificates. Each connection gets one reply and is closed,
// unless the server keeps connections open (keep_connections_open), when a
// connection is answered "keep-alive" and serves request after request.
// Unscripted requests get 404.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace gearloom::testing {

struct RecordedRequest;

// Holds a reply back until the test opens it, so that the test can act
// while a request waits on the server; it opens by itself after `limit`
// (10 s unless the check needs it held longer), so a failing test never
// leaves the server waiting.
class ReplyGate {
 public:
  explicit ReplyGate(std::chrono::milliseconds limit = std::chrono::seconds(10)) : limit_(limit) {}
  void open() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      opened_ = true;
    }
    opened_signal_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> hold(lock_);
    if (!opened_signal_.wait_for(hold, limit_, [this] { return opened_; })) {
      opened_by_itself_ = true;
    }
  }
  // Whether a reply went on because the test had not opened the gate in time.
  bool opened_by_itself() {
    std::lock_guard<std::mutex> hold(lock_);
    return opened_by_itself_;
  }

 private:
  const std::chrono::milliseconds limit_;
  std::mutex lock_;
  std::condition_variable opened_signal_;
  bool opened_ = false;
  bool opened_by_itself_ = false;
};

struct ScriptedReply {
  ScriptedReply() = default;
  ScriptedReply(int status, std::string body, std::vector<std::string> head_lines = {})
      : status(status), body(std::move(body)), head_lines(std::move(head_lines)) {}

  int status = 200;
  std::string body;
  std::vector<std::string> head_lines;  // "Location: https://..."
  std::chrono::milliseconds head_delay{0};
  std::chrono::milliseconds body_delay{0};
  bool close_mid_body = false;        // half the body, then close
  bool close_before_reading = false;  // close once the request head is in
  // Read the whole request, close without a byte (after `body_from` and
  // the gate, when set).
  bool close_unanswered = false;
  // When set, the body is made from the request as it comes in, in place of
  // `body`.
  std::function<std::string(const RecordedRequest&)> body_from;
  // When set, the reply waits at it once the request is recorded.
  std::shared_ptr<ReplyGate> gate;
};

struct RecordedRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// Files of a test CA and two server certificates signed by it: one for
// 127.0.0.1 and one for the name "other.example".
struct TestCertificates {
  std::filesystem::path ca;
  std::filesystem::path loopback_cert, loopback_key;
  std::filesystem::path other_cert, other_key;
};

// Made with the openssl command in `folder`; none when it fails.
std::optional<TestCertificates> make_test_certificates(const std::filesystem::path& folder);

class FakeServer {
 public:
  struct Tls {
    std::filesystem::path cert;
    std::filesystem::path key;
  };
  explicit FakeServer(std::optional<Tls> tls = std::nullopt);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  // Replies to (method, path) are used in order; the last one repeats.
  void script(const std::string& method, const std::string& path, ScriptedReply reply);
  // From now on a connection stays open after its answer, for the next
  // request the client sends on it.
  void keep_connections_open() { keep_alive_ = true; }
  // How many connections have been accepted.
  std::size_t connection_count() const;
  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
  std::string base() const;
  int port() const { return port_; }
  std::vector<RecordedRequest> requests() const;
  // The recorded requests to one path, in order.
  std::vector<RecordedRequest> requests_to(const std::string& path) const;
  // Waits until `count` requests have been recorded, however long that
  // takes (CTest's timeout bounds the check); every minute it says so on
  // the error stream, so that a check CTest stops names its wait. True once
  // they are.
  bool wait_for_requests(std::size_t count) const;

 private:
  void accept_loop();
  void serve(int fd);
  std::optional<ScriptedReply> take_reply(const std::string& method, const std::string& path);

  struct TlsContext;
  std::unique_ptr<TlsContext> tls_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> keep_alive_{false};
  mutable std::mutex lock_;
  mutable std::condition_variable recorded_;
  std::map<std::pair<std::string, std::string>, std::deque<ScriptedReply>> scripts_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::thread> connections_;
  std::size_t accepted_ = 0;
  std::thread acceptor_;
};

}  // namespace gearloom::testing
