// The loopback listener's request reader and its answer, on the bytes a
// browser (or anything else on this machine) sends to 127.0.0.1. The first
// byte sets the size of the pieces the rest arrives in: the reader must end
// the same way whatever the pieces, keep within its limit, and answer every
// request line it accepts with a whole response whose parameters appear
// only for the expected state, and never for a query that names a sign-in
// parameter twice (counted here on the query's own pieces).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/fmt.h"
#include "engine/core/percent.h"
#include "engine/core/text.h"
#include "net/redirect_request.h"
#include "tests/fuzz/fuzz_support.h"

using namespace gearloom;

namespace {

constexpr std::string_view kPath = "/callback";
constexpr std::string_view kState = "S3cr3t";

struct Read {
  RequestHeadReader::Step step;
  std::string line;
};

Read read_in_pieces(std::string_view bytes, std::size_t piece, std::size_t limit) {
  RequestHeadReader reader(limit);
  RequestHeadReader::Step step = RequestHeadReader::Step::more;
  for (std::size_t at = 0; at < bytes.size() && step == RequestHeadReader::Step::more;
       at += piece) {
    step = reader.feed(bytes.substr(at, piece));
  }
  if (step == RequestHeadReader::Step::more) step = reader.finish();
  return {step, reader.request_line()};
}

// The query of a GET of kPath: from the first "?" to the first white space
// after it; none for any other line.
std::optional<std::string_view> query_of(std::string_view line) {
  const std::string_view start = "GET ";
  if (!line.starts_with(start)) return std::nullopt;
  std::size_t at = start.size();
  while (at < line.size()) {
    const Utf8Step step = decode_utf8_front(line.substr(at));
    if (!step.valid || !is_white_space_scalar(step.scalar)) break;
    at += step.length;
  }
  const std::string_view rest = line.substr(at);
  if (!rest.starts_with(kPath) || rest.substr(kPath.size(), 1) != "?") return std::nullopt;
  const std::string_view after = rest.substr(kPath.size() + 1);
  std::size_t end = 0;
  while (end < after.size()) {
    const Utf8Step step = decode_utf8_front(after.substr(end));
    if (step.valid && is_white_space_scalar(step.scalar)) break;
    end += step.length;
  }
  return after.substr(0, end);
}

// Whether a name of kSignInParameterNames occurs in two pieces of the query.
bool repeats_sign_in_name(std::string_view query) {
  std::size_t seen[kSignInParameterNames.size()] = {};
  std::size_t start = 0;
  while (start <= query.size()) {
    const std::size_t end = std::min(query.find('&', start), query.size());
    const std::string_view piece = query.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    const std::string name =
        replace_invalid_utf8(decode_form_escapes(piece.substr(0, piece.find('='))));
    for (std::size_t i = 0; i < kSignInParameterNames.size(); ++i) {
      if (name == kSignInParameterNames[i] && ++seen[i] > 1) return true;
    }
  }
  return false;
}

void check_query(std::string_view query) {
  const std::optional<QueryParams> sign_in = parse_sign_in_query(query);
  if (repeats_sign_in_name(query)) {
    fuzz::require(!sign_in, "a query naming a sign-in parameter twice was read");
  } else {
    fuzz::require(sign_in && *sign_in == parse_redirect_query(query),
                  "a query without a repeated sign-in parameter read differently");
  }
}

void check_answer(const std::string& line) {
  const RedirectAnswer answer = answer_redirect_request(line, kPath, kState);
  const std::size_t head_end = answer.response.find("\r\n\r\n");
  fuzz::require(answer.response.starts_with("HTTP/1.1 ") && head_end != std::string::npos,
                "a response without its head");
  const std::string body = answer.response.substr(head_end + 4);
  fuzz::require(answer.response.find("\r\nContent-Length: " + fmt_uint(body.size()) + "\r\n") !=
                    std::string::npos,
                "a response whose length is not its body's");
  if (const std::optional<std::string_view> query = query_of(line)) {
    check_query(*query);
    if (repeats_sign_in_name(*query)) {
      fuzz::require(!answer.params && answer.response.starts_with("HTTP/1.1 400 Bad Request"),
                    "a redirect naming a sign-in parameter twice was not refused");
    }
  }
  if (answer.params) {
    auto state = answer.params->find("state");
    fuzz::require(state != answer.params->end() && state->second == kState,
                  "parameters handed back without the expected state");
    fuzz::require(answer.response.starts_with("HTTP/1.1 200 OK"),
                  "parameters handed back without the finished page");
    for (const auto& [name, value] : *answer.params) {
      fuzz::require(is_valid_utf8(name) && is_valid_utf8(value), "a parameter that is not UTF-8");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::input_text(data, size);
  if (input.empty()) return 0;
  const std::size_t piece = 1 + static_cast<std::uint8_t>(input[0]);
  const std::string_view bytes = input.substr(1);

  for (std::size_t limit : {kMaxRequestHead, std::size_t{512}}) {
    const Read whole = read_in_pieces(bytes, bytes.size() + 1, limit);
    const Read pieces = read_in_pieces(bytes, piece, limit);
    fuzz::require(whole.step == pieces.step, "the reader ends differently in pieces");
    fuzz::require(whole.step != RequestHeadReader::Step::more, "the reader never ends");
    if (whole.step != RequestHeadReader::Step::done) continue;
    fuzz::require(whole.line == pieces.line, "the request line differs in pieces");
    fuzz::require(whole.line.size() <= limit, "a request line over the limit");
    fuzz::require(is_valid_utf8(whole.line), "a request line that is not UTF-8");
    check_answer(whole.line);
  }
  return 0;
}
