// The loopback fake server of the tests.
#include "tests/net/fake_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iostream>

namespace gearloom::testing {

namespace {

// One accepted connection, plain or TLS.
struct Connection {
  // A value of -1 means no socket is held; close() sets it back to -1, so a second close() does
  // nothing.
  int fd = -1;
  SSL* ssl = nullptr;

  // SSL_read and recv both give a positive count for data and zero or less at the end or on
  // failure, so callers test only for got <= 0.
  long read_some(char* buffer, std::size_t size) {
    if (ssl != nullptr) return SSL_read(ssl, buffer, static_cast<int>(size));
    return ::recv(fd, buffer, size, 0);
  }
  // One call may take only part of the data, so the loop drops what was sent and goes on.
  // MSG_NOSIGNAL covers the plain socket; SSL_write has no such flag and relies on
  // block_sigpipe_here(). Empty data returns true without a call.
  bool write_all(std::string_view data) {
    while (!data.empty()) {
      long sent = ssl != nullptr ? SSL_write(ssl, data.data(), static_cast<int>(data.size()))
                                 : ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }
  void close() {
    // SSL_set_fd leaves the descriptor with its owner, so SSL_free does not close it and the
    // socket needs its own close below.
    if (ssl != nullptr) {
      SSL_free(ssl);
      ssl = nullptr;
    }
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

std::string lower(std::string text) {
  // tolower is undefined for negative values, which a plain char can hold, hence the cast through
  // unsigned char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.remove_suffix(1);
  return std::string(text);
}

// Reads the request head and, unless told not to, its body.
bool read_request(Connection& connection, RecordedRequest& request, std::string& rest) {
  std::string data;
  char buffer[65536];
  std::size_t head_end;
  // The blank line can arrive split over two reads, so the search covers everything gathered so
  // far rather than the newest piece.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    long got = connection.read_some(buffer, sizeof buffer);
    if (got <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(got));
  }
  std::string_view head(data.data(), head_end);
  std::size_t line_end = head.find("\r\n");
  std::string_view first = head.substr(0, line_end);
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the method is the first 3 characters and
  // the path the 2 from index 4, "/a".
  std::size_t space1 = first.find(' ');
  std::size_t space2 = first.find(' ', space1 + 1);
  request.method = std::string(first.substr(0, space1));
  request.path = std::string(first.substr(space1 + 1, space2 - space1 - 1));
  std::size_t at = line_end == std::string_view::npos ? head.size() : line_end + 2;
  while (at < head.size()) {
    std::size_t end = head.find("\r\n", at);
    // The head was cut before its final line break, so the last header line has none and ends with
    // the head itself.
    if (end == std::string_view::npos) end = head.size();
    std::string_view line = head.substr(at, end - at);
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      // Names are stored in lower case because read_body looks up "content-length" that way; a
      // repeated name keeps its last value.
      request.headers[lower(std::string(line.substr(0, colon)))] = trim(line.substr(colon + 1));
    }
    at = end + 2;
  }
  // A read may have run past the blank line. These bytes are the start of the body and must reach
  // read_body, since the socket will not give them again.
  rest = data.substr(head_end + 4);
  return true;
}

bool read_body(Connection& connection, RecordedRequest& request, std::string rest) {
  std::size_t length = 0;
  std::string text = request.header("content-length");
  // from_chars leaves length at 0 when the header is absent or is no number, so the body is then
  // just what came in with the head.
  std::from_chars(text.data(), text.data() + text.size(), length);
  char buffer[65536];
  while (rest.size() < length) {
    long got = connection.read_some(buffer, sizeof buffer);
    if (got <= 0) return false;
    rest.append(buffer, static_cast<std::size_t>(got));
  }
  request.body = std::move(rest);
  return true;
}

// Waits until the client sends more on a kept connection (or closes it);
// false when the server stops first.
bool wait_for_more(Connection& connection, const std::atomic<bool>& stopping) {
  // Bytes that OpenSSL has already decrypted no longer show on the socket, so poll alone could
  // wait for data that is already here.
  if (connection.ssl != nullptr && SSL_pending(connection.ssl) > 0) return true;
  while (!stopping) {
    pollfd waiting{connection.fd, POLLIN, 0};
    // A closed connection also wakes poll and returns true; the next read_request then fails and
    // ends the loop in serve().
    if (::poll(&waiting, 1, 20) > 0) return true;
  }
  return false;
}

// Writes the answer; false when the connection is to be closed after it.
bool answer(Connection& connection, const ScriptedReply& reply, bool keep_alive) {
  std::this_thread::sleep_for(reply.head_delay);
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Scripted\r\n";
  // The length is that of the whole body even with close_mid_body: for 10 bytes the head says 10
  // and 5 are sent, so the client can tell the body was cut.
  head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  head += keep_alive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  for (const std::string& line : reply.head_lines) head += line + "\r\n";
  head += "\r\n";
  if (!connection.write_all(head)) return false;
  std::this_thread::sleep_for(reply.body_delay);
  std::string_view body = reply.body;
  if (reply.close_mid_body) body = body.substr(0, body.size() / 2);
  const bool written = connection.write_all(body);
  // The TLS closing notice goes out only after a whole body on a connection about to close; a body
  // cut half-way ends without it.
  if (!keep_alive && connection.ssl != nullptr && !reply.close_mid_body) {
    SSL_shutdown(connection.ssl);
  }
  return written && keep_alive && !reply.close_mid_body;
}

// The signal mask belongs to a thread, so this runs at the start of each server thread. A write to
// a closed peer then fails with an error instead of ending the test process.
void block_sigpipe_here() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

struct FakeServer::TlsContext {
  SSL_CTX* ctx = nullptr;
  ~TlsContext() {
    if (ctx != nullptr) SSL_CTX_free(ctx);
  }
};

std::optional<TestCertificates> make_test_certificates(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const std::string f = folder.string() + "/";
  // With -nodes the keys are written unencrypted, so no command or server start stops to ask for a
  // passphrase.
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  if (!run("openssl req -x509" + ec + " -keyout " + f + "ca.key -out " + f +
           "ca.pem -days 2 -subj /CN=Gearloom-Test-CA"
           " -addext basicConstraints=critical,CA:TRUE"
           " -addext keyUsage=critical,keyCertSign,cRLSign")) {
    return std::nullopt;
  }
  auto leaf = [&](const std::string& name, const std::string& san) {
    // The temporary stream is closed at the end of this statement, so the extension file is
    // complete before openssl reads it.
    std::ofstream(f + name + ".ext") << "subjectAltName=" << san << "\n";
    return run("openssl req" + ec + " -keyout " + f + name + ".key -out " + f + name +
               ".csr -subj /CN=" + name) &&
           run("openssl x509 -req -in " + f + name + ".csr -CA " + f + "ca.pem -CAkey " + f +
               "ca.key -CAcreateserial -out " + f + name + ".pem -days 2 -extfile " + f + name +
               ".ext");
  };
  if (!leaf("loopback", "IP:127.0.0.1") || !leaf("other", "DNS:other.example")) {
    return std::nullopt;
  }
  return TestCertificates{folder / "ca.pem", folder / "loopback.pem", folder / "loopback.key",
                          folder / "other.pem", folder / "other.key"};
}

FakeServer::FakeServer(std::optional<Tls> tls) {
  if (tls) {
    tls_ = std::make_unique<TlsContext>();
    tls_->ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(tls_->ctx, tls->cert.c_str());
    SSL_CTX_use_PrivateKey_file(tls_->ctx, tls->key.c_str(), SSL_FILETYPE_PEM);
  }
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; getsockname below reads back the port it chose.
  address.sin_port = 0;
  ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener_, 64);
  socklen_t size = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  // The thread starts last because accept_loop() and serve() use tls_ and listener_, which must be
  // set by then.
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeServer::~FakeServer() {
  stopping_ = true;
  // Once the acceptor is joined, no connection thread can be added and nobody polls the listener,
  // so it can be closed and the list taken.
  acceptor_.join();
  ::close(listener_);
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The threads are joined outside the lock: serve() takes lock_ to find its reply and record
    // the request, so joining with it held could deadlock.
    threads.swap(connections_);
  }
  for (std::thread& thread : threads) thread.join();
}

void FakeServer::script(const std::string& method, const std::string& path, ScriptedReply reply) {
  std::lock_guard<std::mutex> hold(lock_);
  scripts_[{method, path}].push_back(std::move(reply));
}

std::string FakeServer::base() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<RecordedRequest> FakeServer::requests() const {
  std::lock_guard<std::mutex> hold(lock_);
  return requests_;
}

std::vector<RecordedRequest> FakeServer::requests_to(const std::string& path) const {
  std::vector<RecordedRequest> found;
  // requests() takes lock_ itself and returns a copy, so this method must not hold the mutex when
  // calling it.
  for (const RecordedRequest& request : requests()) {
    if (request.path == path) found.push_back(request);
  }
  return found;
}

bool FakeServer::wait_for_requests(std::size_t count) const {
  std::unique_lock<std::mutex> hold(lock_);
  // The wait gives up lock_ while it sleeps, so serve() can record; a minute without enough
  // requests only prints a line and waits again.
  while (!recorded_.wait_for(hold, std::chrono::minutes(1),
                             [&] { return requests_.size() >= count; })) {
    std::cerr << "still waiting for request " << count << " of the fake server ("
              << requests_.size() << " so far)\n";
  }
  return true;
}

std::optional<ScriptedReply> FakeServer::take_reply(const std::string& method,
                                                    const std::string& path) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = scripts_.find({method, path});
  if (it == scripts_.end() || it->second.empty()) return std::nullopt;
  // The reply is copied because the last one stays queued: with A and B scripted, three requests
  // get A, B, B.
  ScriptedReply reply = it->second.front();
  if (it->second.size() > 1) it->second.pop_front();
  return reply;
}

void FakeServer::accept_loop() {
  block_sigpipe_here();
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    // The 20 ms limit lets the loop notice stopping_ even when no client connects.
    if (::poll(&waiting, 1, 20) <= 0) continue;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> hold(lock_);
    // Connections are counted on accept, so one whose TLS handshake later fails still counts.
    ++accepted_;
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

std::size_t FakeServer::connection_count() const {
  std::lock_guard<std::mutex> hold(lock_);
  return accepted_;
}

void FakeServer::serve(int fd) {
  block_sigpipe_here();
  Connection connection{fd, nullptr};
  if (tls_) {
    connection.ssl = SSL_new(tls_->ctx);
    SSL_set_fd(connection.ssl, fd);
    if (SSL_accept(connection.ssl) != 1) {
      // A client that refuses the certificate ends here with nothing recorded; the thread's
      // OpenSSL error queue is emptied.
      ERR_clear_error();
      return connection.close();
    }
  }
  do {
    RecordedRequest request;
    std::string rest;
    if (!read_request(connection, request, rest)) break;
    // The reply is taken before the body is read, because close_before_reading decides whether to
    // read it at all.
    std::optional<ScriptedReply> reply = take_reply(request.method, request.path);
    bool read_whole = !(reply && reply->close_before_reading);
    if (read_whole && !read_body(connection, request, std::move(rest))) break;
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Recording comes before the gate and the answer, so a test can see the request through
      // wait_for_requests() and then open the gate.
      requests_.push_back(request);
    }
    recorded_.notify_all();
    if (!reply) reply = ScriptedReply{404, "{\"message\":\"not scripted\"}"};
    if (reply->close_before_reading) break;
    // This runs without lock_, so a slow body function or a closed gate holds up only this
    // connection.
    if (reply->body_from) reply->body = reply->body_from(request);
    if (reply->gate) reply->gate->wait();
    if (reply->close_unanswered) break;
    if (!answer(connection, *reply, keep_alive_)) break;
  } while (wait_for_more(connection, stopping_));
  connection.close();
}

}  // namespace gearloom::testing
