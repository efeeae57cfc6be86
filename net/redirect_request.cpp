// Reading and answering one request of the loopback listener.
#include "net/redirect_request.h"

#include "engine/core/fmt.h"
#include "engine/core/percent.h"
#include "engine/core/text.h"
#include "net/sign_in_pages.h"

namespace gearloom {

namespace {

constexpr std::string_view kHtml = "text/html; charset=utf-8";

// The repair must follow the decoding, because an escape such as %FF can produce a byte that is
// not valid UTF-8 although the query text was.
std::string form_decode(std::string_view text) {
  return replace_invalid_utf8(decode_form_escapes(text));
}

// The second run of characters that are not Unicode White_Space (the line
// is well-formed UTF-8); empty when there is none.
std::string_view request_target(std::string_view line) {
  // In "GET /cb?x=1 HTTP/1.1" run 1 is "GET"; run 2 starts at 4 and ends at the space at 11,
  // giving "/cb?x=1". The result is a view into `line` and lives no longer than it.
  int run = 0;
  std::size_t start = 0;
  bool inside = false;
  for (std::size_t at = 0; at < line.size();) {
    const Utf8Step step = decode_utf8_front(line.substr(at));
    const bool space = step.valid && is_white_space_scalar(step.scalar);
    if (!space && !inside) {
      inside = true;
      start = at;
      ++run;
    } else if (space && inside) {
      inside = false;
      if (run == 2) return line.substr(start, at - start);
    }
    at += step.length;
  }
  // Reached with run 2 still open when the line ends without white space, as in "GET /cb" cut off
  // by the end of the stream.
  return inside && run == 2 ? line.substr(start) : std::string_view();
}

// Each piece of the query (split at "&", empty ones skipped) as its decoded
// name and value, in order, until `take` answers false; whether it never did.
template <typename Take>
bool for_each_query_pair(std::string_view query, Take take) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (piece.empty()) continue;
    // Only the first "=" splits: "a=b=c" is "a" with "b=c", and a piece without one is a name with
    // an empty value.
    const std::size_t eq = piece.find('=');
    const std::string_view name = piece.substr(0, eq);
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    // Decoding comes after both splits, so an escaped "&" or "=" (%26, %3D) stays part of its name
    // or value.
    if (!take(form_decode(name), form_decode(value))) return false;
  }
  return true;
}

// Expects the decoded name, so "st%61te" is compared as "state"; the match is exact, case
// included.
bool is_sign_in_parameter(std::string_view name) {
  for (std::string_view known : kSignInParameterNames) {
    if (name == known) return true;
  }
  return false;
}

std::string not_found() { return redirect_response("404 Not Found", "text/plain", "Not found"); }

std::string state_mismatch() {
  return redirect_response("400 Bad Request", kHtml,
                           sign_in_result_page("This sign-in link doesn't match Gearloom's request",
                                               "Go back to Gearloom and start the sign-in again."));
}

}  // namespace

// `line` includes its "\n". The first line is kept as the request line even when blank; after it,
// a line under three bytes, such as "\r\n" or "\n", ends the head.
RequestHeadReader::Step RequestHeadReader::take_line(std::string_view line) {
  if (!is_valid_utf8(line)) return Step::refused;
  if (!have_request_line_) {
    have_request_line_ = true;
    request_line_ = std::string(line);
    return Step::more;
  }
  return line.size() < 3 ? Step::done : Step::more;
}

// A head may arrive in any number of reads. `line_start_` marks the current line and `scanned_`
// where the search for "\n" resumes: after "GET /c" they are 0 and 6, and once "b HTTP/1.1\r\n"
// follows, both move to 18.
RequestHeadReader::Step RequestHeadReader::feed(std::string_view bytes) {
  // Once the step is done or refused it stays so, and later bytes are not even buffered.
  if (step_ != Step::more) return step_;
  buffer_.append(bytes);
  while (step_ == Step::more) {
    const std::size_t end = buffer_.find('\n', scanned_);
    if (end == std::string::npos) {
      scanned_ = buffer_.size();
      if (buffer_.size() > limit_) step_ = Step::refused;
      break;
    }
    // `end` counts from the start of the buffer, so the limit covers the request line and headers
    // together; bytes behind a finished head do not count.
    if (end + 1 > limit_) {
      step_ = Step::refused;
      break;
    }
    step_ = take_line(std::string_view(buffer_).substr(line_start_, end + 1 - line_start_));
    line_start_ = scanned_ = end + 1;
  }
  return step_;
}

// For a peer that stops sending before the blank line. One that sent nothing gets an empty request
// line, which is later answered with the 404.
RequestHeadReader::Step RequestHeadReader::finish() {
  if (step_ != Step::more) return step_;
  const std::string_view rest = std::string_view(buffer_).substr(line_start_);
  if (!is_valid_utf8(rest)) return step_ = Step::refused;
  if (!have_request_line_) request_line_ = std::string(rest);
  // Any header line after this one reads as empty: the headers end here.
  return step_ = Step::done;
}

std::string redirect_response(std::string_view status, std::string_view type,
                              std::string_view body) {
  std::string out;
  out.reserve(200 + body.size());
  out.append("HTTP/1.1 ").append(status).append("\r\nContent-Type: ").append(type);
  out.append("\r\nContent-Length: ").append(fmt_uint(body.size()));
  out.append(
      "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nConnection: close\r\n\r\n");
  out.append(body);
  return out;
}

// A repeated name keeps its last value: "a=1&a=2" gives "2".
QueryParams parse_redirect_query(std::string_view query) {
  QueryParams params;
  for_each_query_pair(query, [&params](std::string name, std::string value) {
    params[std::move(name)] = std::move(value);
    return true;
  });
  return params;
}

std::optional<QueryParams> parse_sign_in_query(std::string_view query) {
  QueryParams params;
  const bool once = for_each_query_pair(query, [&params](std::string name, std::string value) {
    // try_emplace leaves its arguments unmoved when the name is already there, which is why
    // `value` can still be assigned below.
    auto [at, added] = params.try_emplace(std::move(name), std::move(value));
    if (added) return true;
    if (is_sign_in_parameter(at->first)) return false;
    at->second = std::move(value);
    return true;
  });
  if (!once) return std::nullopt;
  return params;
}

// The loop does not stop at the first difference, so its time does not tell how many leading bytes
// were right.
bool state_matches(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size()) return false;
  unsigned char differ = 0;
  for (std::size_t i = 0; i < given.size(); ++i) {
    // XOR gives zero only for equal bytes, and OR keeps a difference once seen: 'a' against 'c'
    // leaves 0x02 set to the end.
    differ |= static_cast<unsigned char>(given[i] ^ expected[i]);
  }
  return differ == 0;
}

// Parameters are returned only in the last case, and they are what ends the wait in the listener;
// after every other answer it goes on listening.
RedirectAnswer answer_redirect_request(std::string_view request_line, std::string_view path,
                                       std::string_view expected_state) {
  const std::string_view target = request_target(request_line);
  const std::size_t mark = target.find('?');
  const std::string_view target_path = target.substr(0, mark);
  const std::string_view query =
      mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);

  if (request_line.size() < 4 || !request_line.starts_with("GET ") || target_path != path) {
    return {not_found(), std::nullopt};
  }
  // Both "/cb" and "/cb?" come here when the path is "/cb".
  if (query.empty())
    return {redirect_response("200 OK", kHtml, sign_in_relay_page()), std::nullopt};

  std::optional<QueryParams> params = parse_sign_in_query(query);
  if (!params) return {state_mismatch(), std::nullopt};
  auto state = params->find("state");
  // The state is checked before "error" is looked at, so an error report with a missing or wrong
  // state cannot end the wait.
  if (state == params->end() || !state_matches(state->second, expected_state)) {
    return {state_mismatch(), std::nullopt};
  }
  // The name alone counts, even with an empty value. The parameters are still returned, so the
  // caller has to look for "error" itself.
  const bool error = params->count("error") != 0;
  std::string page = error ? sign_in_result_page("Sign-in didn't finish",
                                                 "Go back to Gearloom to see what happened.")
                           : sign_in_result_page("You're signed in to Gearloom",
                                                 "You can close this tab and go back to Gearloom.");
  return {redirect_response("200 OK", kHtml, page), std::move(params)};
}

}  // namespace gearloom
