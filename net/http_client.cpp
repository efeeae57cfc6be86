// The blocking HTTP client: one libcurl easy handle driven by a multi handle
// of its own, so that the two deadlines are checked every few milliseconds.
#include "net/http_client.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <chrono>
#include <mutex>

namespace gearloom {

namespace {

using Clock = std::chrono::steady_clock;

// How often the transfer loop wakes when nothing arrives.
constexpr int kPollMilliseconds = 10;

// State of one request, kept on the stack of `send` and reached by the callbacks through a raw
// pointer. `head_end` means nothing until `head_done` is set.
struct Transfer {
  // The clock starts at construction, so the head deadline also covers name lookup, connecting,
  // the TLS handshake and sending the request.
  Clock::time_point started = Clock::now();
  Clock::time_point head_end;
  std::chrono::milliseconds head_deadline;
  std::chrono::milliseconds body_deadline;
  bool head_done = false;
  bool head_late = false;
  bool body_late = false;
  bool too_large = false;
  CURL* easy = nullptr;
  std::string body;
};

// True when a deadline has run out (and notes which).
bool deadline_passed(Transfer& t) {
  Clock::time_point now = Clock::now();
  // One deadline counts at a time. If the head ends 3 s after the start and the body may take 10
  // s, the transfer can run for 13 s in total.
  if (!t.head_done) {
    if (now - t.started > t.head_deadline) t.head_late = true;
    return t.head_late;
  }
  if (now - t.head_end > t.body_deadline) t.body_late = true;
  return t.body_late;
}

// A non-zero return makes libcurl abort with CURLE_ABORTED_BY_CALLBACK. This checks the deadlines
// inside curl_multi_perform; run_transfer checks them between calls.
int on_transfer_info(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return deadline_passed(*static_cast<Transfer*>(data)) ? 1 : 0;
}

// The blank line that ends the final head (not a 1xx one) starts the body's
// deadline; a known length sizes the body once.
size_t on_header(char* line, size_t size, size_t count, void* data) {
  auto* t = static_cast<Transfer*>(data);
  std::size_t bytes = size * count;
  std::string_view text(line, bytes);
  // libcurl hands over one whole header line at a time, line ending included, so the end of a head
  // arrives as a bare line ending.
  if (text == "\r\n" || text == "\n") {
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    // An interim 1xx head is followed by another one, so it must not start the body clock. Once
    // started, the clock is not restarted.
    if (status >= 200 && !t->head_done) {
      t->head_done = true;
      t->head_end = Clock::now();
      // Stays negative when the reply gives no length; the body then grows as chunks arrive.
      curl_off_t length = -1;
      curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      // The announced length is used only within the limit, so a huge claim reserves no memory.
      // The limit itself is enforced on the bytes received, in on_body.
      if (length > 0 && static_cast<std::size_t>(length) <= kMaxReplyBody) {
        t->body.reserve(static_cast<std::size_t>(length));
      }
    }
  }
  return bytes;
}

size_t on_body(char* chunk, size_t size, size_t count, void* data) {
  auto* t = static_cast<Transfer*>(data);
  std::size_t bytes = size * count;
  // Tested before appending, so the stored body never grows past kMaxReplyBody.
  if (t->body.size() + bytes > kMaxReplyBody) {
    t->too_large = true;
    return 0;  // stops the transfer
  }
  t->body.append(chunk, bytes);
  return bytes;
}

// Adds the file's certificates to the store libcurl has prepared, next to those already there. An
// error return fails the connection instead of going on without the file.
CURLcode add_extra_ca(CURL*, void* ssl_ctx, void* data) {
  const auto* file = static_cast<const std::string*>(data);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  if (store == nullptr || X509_STORE_load_file(store, file->c_str()) != 1) {
    return CURLE_SSL_CACERT_BADFILE;
  }
  return CURLE_OK;
}

// libcurl copies the URL and method strings but keeps plain pointers to the header list, the JSON
// body, the CA file name and `transfer`. All of these must outlive run_transfer.
void set_options(CURL* easy, const ServerSettings& settings, const HttpRequest& request,
                 curl_slist* headers, Transfer& transfer) {
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
  // A redirect is not followed; its 3xx status goes back to the caller as the reply.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR,
                   settings.allow_loopback_http ? "http,https" : "https");
  // The first option checks the certificate chain, the second that the certificate names the host
  // being contacted.
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_VERBOSE, 0L);
  if (!settings.extra_ca_file.empty()) {
    // Zero turns off libcurl's cached CA store, so the added certificates go into a store built
    // for this connection.
    curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, add_extra_ca);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &settings.extra_ca_file);
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, std::string(request.method).c_str());
  if (request.method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    // Clears the method override set just above, leaving libcurl's own GET in force.
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
  } else {
    // libcurl resends a request on a new connection only when the one it
    // reused died before any answer: a connection of its own is never reused.
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    if (request.json_body) {
      // Setting a body switches libcurl to POST, but the override above still supplies the method
      // word, so a PUT stays a PUT. The size is passed explicitly, so the body needs no
      // terminator.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.json_body->data());
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.json_body->size()));
    }
  }
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  // Progress reporting is off by default, and without this line libcurl would not call
  // on_transfer_info.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_transfer_info);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
}

curl_slist* make_headers(const HttpRequest& request) {
  curl_slist* list = nullptr;
  // A name with no value removes the header: libcurl then does not send "Expect: 100-continue" and
  // wait for an answer before a larger body.
  list = curl_slist_append(list, "Expect:");
  if (request.accept_json) list = curl_slist_append(list, "Accept: application/json");
  if (request.json_body) list = curl_slist_append(list, "Content-Type: application/json");
  if (request.bearer) {
    std::string line = "Authorization: Bearer " + *request.bearer;
    // The list keeps its own copy of the text, so `line` may go out of scope.
    list = curl_slist_append(list, line.c_str());
  }
  return list;
}

// True when a value may stand in a header line: nothing that ends it.
bool fits_header_line(std::string_view value) {
  // The length 3 is given because a view built from the bare literal would end at the NUL and
  // leave it out of the search.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Runs the one transfer to its end or to a deadline; libcurl's result.
CURLcode run_transfer(CURLM* multi, CURL* easy, Transfer& transfer) {
  curl_multi_add_handle(multi, easy);
  CURLcode result = CURLE_OK;
  bool finished = false;
  while (!finished) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_COULDNT_CONNECT;
      break;
    }
    int left = 0;
    // curl_multi_perform does not return the transfer's own result; that comes only through this
    // message queue. It is copied out because the message is gone once the handle is removed.
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
        result = message->data.result;
        finished = true;
      }
    }
    if (finished) break;
    if (deadline_passed(transfer)) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    // Returns early when there is socket activity, otherwise after 10 ms, so an idle transfer
    // overruns its deadline by roughly that much at most.
    curl_multi_poll(multi, nullptr, 0, kPollMilliseconds, nullptr);
  }
  // Runs on every way out of the loop, so the easy handle is free to be reset and added again by
  // the next request.
  curl_multi_remove_handle(multi, easy);
  return result;
}

}  // namespace

// Null stands for "not readable as JSON". An empty body gives null too, and so does the valid text
// "null".
Json read_reply_body(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return Json();  // the reader would skip a mark
  Result<Json> parsed = parse_json(text);
  return parsed ? std::move(parsed).value() : Json();
}

// Either pointer may still be null if creation failed halfway. The easy handle is released before
// the multi handle.
struct ServerClient::Handles {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  ~Handles() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
  }
};

ServerClient::ServerClient(ServerSettings settings, std::unique_ptr<Handles> handles)
    : settings_(std::move(settings)), handles_(std::move(handles)) {}
// Defaulted here rather than in the class because destroying the unique_ptr needs the full
// definition of Handles.
ServerClient::ServerClient(ServerClient&&) noexcept = default;
ServerClient::~ServerClient() = default;

// Every call uses the same pair of handles, so calls on one client must not overlap.
HttpOutcome ServerClient::send(const HttpRequest& request) {
  // A line break in the token would end the header line early, so nothing is sent and the outcome
  // is a network failure.
  if (request.bearer && !fits_header_line(*request.bearer)) {
    return HttpOutcome{Transport::network, {}};
  }
  CURL* easy = handles_->easy;
  // Drops all options of the previous request, including pointers to data that no longer exists,
  // but keeps open connections for reuse.
  curl_easy_reset(easy);
  Transfer transfer;
  transfer.easy = easy;
  transfer.head_deadline = settings_.head_deadline;
  transfer.body_deadline = settings_.body_deadline;
  curl_slist* headers = make_headers(request);
  set_options(easy, settings_, request, headers, transfer);
  CURLcode result = run_transfer(handles_->multi, easy, transfer);
  curl_slist_free_all(headers);

  HttpOutcome outcome;
  // Tested first because an abort by our own deadline reaches `result` as
  // CURLE_ABORTED_BY_CALLBACK, which the next test would report as a network failure.
  if (transfer.head_late) {
    outcome.transport = Transport::timeout;
    return outcome;
  }
  if (!transfer.head_done) {
    outcome.transport =
        result == CURLE_OPERATION_TIMEDOUT ? Transport::timeout : Transport::network;
    return outcome;
  }
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  outcome.reply.status = static_cast<std::uint16_t>(status);
  // A body cut short, late or too large is unreadable, which is not an error.
  if (result == CURLE_OK) {
    outcome.reply.body = read_reply_body(transfer.body);
    // The raw text is kept only when a complete body did not parse. After a failed body both stay
    // unset and the status is all the caller gets.
    if (outcome.reply.body.is_null()) outcome.reply.text = std::move(transfer.body);
  }
  return outcome;
}

void init_http_library() {
  static std::once_flag once;
  // call_once makes concurrent first callers wait until the global set-up has finished, before any
  // of them creates a handle.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result<ServerClient> build_http_client(const ServerSettings& settings) {
  init_http_library();
  // Owned from the start, so if just one of the two handles is created, the early return below
  // still releases it.
  auto handles = std::make_unique<ServerClient::Handles>();
  handles->multi = curl_multi_init();
  handles->easy = curl_easy_init();
  if (handles->multi == nullptr || handles->easy == nullptr) return make_error("http client");
  return ServerClient(settings, std::move(handles));
}

}  // namespace gearloom
