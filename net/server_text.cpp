// Bounding and cleaning a server's text.
#include "net/server_text.h"

#include <algorithm>

#include "engine/core/text.h"

namespace gearloom {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";     // U+2026
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool is_control_scalar(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The embeddings and overrides U+202A-U+202E and the isolates U+2066-U+2069.
bool is_direction_control(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

bool is_control_byte(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  return value < 0x20 || value == 0x7F;
}

bool holds_control_byte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), is_control_byte);
}

std::string shown_server_text(std::string_view text) {
  std::string out;
  out.reserve(std::min(text.size(), kServerTextChars * 4) + kEllipsis.size());
  std::size_t kept = 0;
  while (!text.empty()) {
    const Utf8Step step = decode_utf8_front(text);
    if (step.valid && is_direction_control(step.scalar)) {
      text.remove_prefix(step.length);
      continue;
    }
    if (kept == kServerTextChars) {
      out.append(kEllipsis);
      break;
    }
    if (!step.valid) {
      out.append(kReplacement);
    } else if (is_control_scalar(step.scalar)) {
      out.push_back(' ');
    } else {
      out.append(text.substr(0, step.length));
    }
    text.remove_prefix(step.length);
    ++kept;
  }
  return out;
}

}  // namespace gearloom
