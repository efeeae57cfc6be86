// Finding a member of a JSON text's outer object by quotes and brackets.
#include "engine/core/json_span.h"

#include <array>
#include <cstring>

namespace gearloom {
namespace {

// Walks JSON text by offsets, parsing and checking no values. The skip functions each take the
// offset of a token and answer the offset one past it, or `kNone` when the text ends first or no
// value stands there. `skip_value` picks the string or container scan by the first byte, and the
// container scan calls the string scan so that brackets inside quotes don't count. Member search
// and array cutting are both loops of skipping a value, then blanks, then a separator; spans they
// return are offsets into the caller's text.
constexpr std::size_t kNone = std::string_view::npos;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_blanks(std::string_view text, std::size_t at) {
  while (at < text.size() && is_blank(text[at])) ++at;
  return at;
}

// From a string's opening quote: one past its closing quote, the first
// quote after it that an odd run of backslashes does not escape.
std::size_t skip_string(std::string_view text, std::size_t at) {
  ++at;
  while (at < text.size()) {
    const void* found = std::memchr(text.data() + at, '"', text.size() - at);
    if (found == nullptr) return kNone;
    const std::size_t quote =
        static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    // Counting stops at `at`, so it never reaches back over the opening quote or an escaped quote
    // already passed. In `"a\"b"` the middle quote has one backslash before it and the search goes
    // on; in `"a\\"` two backslashes make a pair and the quote closes the string.
    std::size_t backslashes = 0;
    while (quote - backslashes > at && text[quote - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return quote + 1;
    at = quote + 1;
  }
  return kNone;
}

// The bytes a scan of brackets stops at: quotes and brackets.
constexpr std::array<bool, 256> kStops = [] {
  std::array<bool, 256> stops{};
  for (const unsigned char c : {'"', '[', ']', '{', '}'}) stops[c] = true;
  return stops;
}();

// From an array's or object's opening bracket: one past its closing one.
std::size_t skip_container(std::string_view text, std::size_t at) {
  // Both bracket kinds share one count, so `[}` passes as closed. The first byte must be an
  // opening bracket: it lifts the count to 1 before any closing one lowers it.
  std::size_t depth = 0;
  while (at < text.size()) {
    while (at < text.size() && !kStops[static_cast<unsigned char>(text[at])]) ++at;
    if (at == text.size()) break;
    const char c = text[at];
    if (c == '"') {
      at = skip_string(text, at);
      if (at == kNone) return kNone;
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if (--depth == 0) {
      return at + 1;
    }
    ++at;
  }
  return kNone;
}

// From a value's first byte: one past its last.
std::size_t skip_value(std::string_view text, std::size_t at) {
  if (at >= text.size()) return kNone;
  if (text[at] == '"') return skip_string(text, at);
  if (text[at] == '{' || text[at] == '[') return skip_container(text, at);
  const std::size_t start = at;
  while (at < text.size() && !is_blank(text[at]) && text[at] != ',' && text[at] != '}' &&
         text[at] != ']') {
    ++at;
  }
  // An empty run means no value, as in `{"a":,}`.
  return at == start ? kNone : at;
}

}  // namespace

std::optional<TextSpan> find_outer_member(std::string_view text, std::string_view name) {
  std::size_t at = skip_blanks(text, 0);
  if (at >= text.size() || text[at] != '{') return std::nullopt;
  at = skip_blanks(text, at + 1);
  if (at < text.size() && text[at] == '}') return std::nullopt;
  std::optional<TextSpan> found;
  while (at < text.size() && text[at] == '"') {
    const std::size_t key_end = skip_string(text, at);
    if (key_end == kNone) return std::nullopt;
    // For `{"a":1}`, `at` is 1 and `key_end` is 4, so the key is the 1 byte at offset 2.
    const std::string_view key = text.substr(at + 1, key_end - at - 2);
    if (key.find('\\') != std::string_view::npos) return std::nullopt;
    at = skip_blanks(text, key_end);
    if (at >= text.size() || text[at] != ':') return std::nullopt;
    at = skip_blanks(text, at + 1);
    const std::size_t value_end = skip_value(text, at);
    if (value_end == kNone) return std::nullopt;
    if (key == name) {
      // The scan goes on after a match, so a second one is still met and refused.
      if (found) return std::nullopt;
      found = TextSpan{at, value_end};
    }
    at = skip_blanks(text, value_end);
    if (at >= text.size()) return std::nullopt;
    if (text[at] == '}') return skip_blanks(text, at + 1) == text.size() ? found : std::nullopt;
    if (text[at] != ',') return std::nullopt;
    at = skip_blanks(text, at + 1);
  }
  return std::nullopt;
}

std::vector<TextSpan> split_array(std::string_view text, TextSpan array, std::size_t parts) {
  std::vector<TextSpan> runs;
  if (array.end > text.size() || array.end - array.begin < 2 || text[array.begin] != '[' ||
      text[array.end - 1] != ']') {
    return runs;
  }
  const std::size_t close = array.end - 1;
  // Rounding up past the even share keeps the runs within `parts`. `[1,2,3,4]` in 2 parts wants 8
  // / 2 + 1 = 5 bytes, giving `1,2,3` and `4`.
  const std::size_t wanted = (close - array.begin) / (parts == 0 ? 1 : parts) + 1;
  std::size_t at = skip_blanks(text, array.begin + 1);
  TextSpan run{at, at};
  while (at < close) {
    const std::size_t end = skip_value(text, at);
    // `skip_value` sees the whole text, so an element may run past the array's own bracket.
    if (end == kNone || end > close) return {};
    run.end = end;
    at = skip_blanks(text, end);
    if (at == close) break;
    if (text[at] != ',') return {};
    at = skip_blanks(text, at + 1);
    if (at >= close) return {};  // a comma before the closing bracket
    if (run.end - run.begin >= wanted) {
      runs.push_back(run);
      run = TextSpan{at, at};
    }
  }
  if (run.end > run.begin) runs.push_back(run);
  return runs;
}

std::string replace_span(std::string_view text, TextSpan span, std::string_view with) {
  std::string out;
  // The span must lie within the text, or this subtraction can wrap.
  out.reserve(text.size() - (span.end - span.begin) + with.size());
  out.append(text.substr(0, span.begin));
  out.append(with);
  out.append(text.substr(span.end));
  return out;
}

}  // namespace gearloom
