// One request to the loopback listener, read and answered without a socket:
// the reader takes the bytes of the request line and header lines as they
// arrive, and the answer for a request line is the response's bytes plus,
// for a redirect whose "state" matches, its query parameters.
//
// The listener understands only a GET of its redirect path. Its replies:
// 404 "Not found" for anything else, the relay page for the path without a
// query, the 400 state-mismatch page for a wrong "state" or a query that
// names a sign-in parameter twice, and the finished page (signed in, or its
// "error" form) for the right one.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace gearloom {

using QueryParams = std::map<std::string, std::string>;

// The request line and the header lines together may be this long; the
// listener closes a longer request without a response. An ID token may be
// 8191 bytes and the browser sends its cookies for 127.0.0.1 along.
inline constexpr std::size_t kMaxRequestHead = 64 * 1024;

// Reads lines (each up to and including its line feed) until the blank line
// after the headers: the first line that, after the request line, is
// shorter than 3 bytes. Every line must be well-formed UTF-8. At the end of
// the stream the partial line counts as read (an empty request line too).
class RequestHeadReader {
 public:
  enum class Step { more, done, refused };

  explicit RequestHeadReader(std::size_t limit = kMaxRequestHead) : limit_(limit) {}

  // Bytes as they arrive; ignored once the reader is done or refused.
  Step feed(std::string_view bytes);
  // The end of the stream.
  Step finish();
  // The request line with its line ending, once done.
  const std::string& request_line() const { return request_line_; }

 private:
  Step take_line(std::string_view line);

  std::size_t limit_;
  std::string buffer_;
  std::size_t line_start_ = 0;
  std::size_t scanned_ = 0;
  bool have_request_line_ = false;
  std::string request_line_;
  Step step_ = Step::more;
};

struct RedirectAnswer {
  std::string response;               // the whole response, head and body
  std::optional<QueryParams> params;  // the redirect, when "state" matched
};

// The response to a request line for a listener of `path` that expects
// `expected_state`.
RedirectAnswer answer_redirect_request(std::string_view request_line, std::string_view path,
                                       std::string_view expected_state);

// "HTTP/1.1 {status}" with the type, the length, "Cache-Control: no-store",
// "Referrer-Policy: no-referrer", "Connection: close", then the body.
std::string redirect_response(std::string_view status, std::string_view type,
                              std::string_view body);

// Pieces split at "&" (empty ones skipped), each at its first "=", names and
// values form-decoded ("+" a space, "%" and two hex digits a byte, invalid
// UTF-8 replaced by U+FFFD); a later name replaces an earlier one.
QueryParams parse_redirect_query(std::string_view query);

// The parameters a sign-in reads from its redirect. A query that names one
// of them twice is no sign-in: which copy the provider meant is unknown, and
// a copy added after the checked "state" must not replace the real code.
inline constexpr std::array<std::string_view, 5> kSignInParameterNames = {"state", "code", "error",
                                                                          "id_token", "nonce"};

// The parameters of a redirect's query read as parse_redirect_query does;
// none when a name of kSignInParameterNames occurs more than once (after
// decoding). Any other name keeps its last value.
std::optional<QueryParams> parse_sign_in_query(std::string_view query);

// Same length and every byte equal, compared without an early stop.
bool state_matches(std::string_view given, std::string_view expected);

}  // namespace gearloom
