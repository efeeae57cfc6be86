// The loopback listener's request reader and its answer, on the bytes a
// browser (or anything else on this machine) sends to 127.0.0.1. The first
// byte sets the size of the pieces the rest arrives in: the reader must end
// the same way whatever the pieces, keep within its limit, and answer every
// request line it accepts with a whole response whose parameters appear
// only for the expected state.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/fmt.h"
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

void check_answer(const std::string& line) {
  const RedirectAnswer answer = answer_redirect_request(line, kPath, kState);
  const std::size_t head_end = answer.response.find("\r\n\r\n");
  fuzz::require(answer.response.starts_with("HTTP/1.1 ") && head_end != std::string::npos,
                "a response without its head");
  const std::string body = answer.response.substr(head_end + 4);
  fuzz::require(answer.response.find("\r\nContent-Length: " + fmt_uint(body.size()) + "\r\n") !=
                    std::string::npos,
                "a response whose length is not its body's");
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
