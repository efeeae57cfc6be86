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

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether what follows a "<" opens a tag, a comment, a doctype or a
// processing instruction.
bool opens_tag(std::string_view after) {
  if (after.empty()) return false;
  if (is_ascii_letter(after[0]) || after[0] == '!' || after[0] == '?') return true;
  return after[0] == '/' && after.size() > 1 && is_ascii_letter(after[1]);
}

}  // namespace

bool is_control_byte(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  return value < 0x20 || value == 0x7F;
}

bool holds_control_byte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), is_control_byte);
}

bool holds_markup(std::string_view text) {
  const std::size_t last_close = text.rfind('>');
  if (last_close == std::string_view::npos) return false;
  for (std::size_t at = text.find('<'); at != std::string_view::npos && at < last_close;
       at = text.find('<', at + 1)) {
    if (opens_tag(text.substr(at + 1, last_close - at - 1))) return true;
  }
  return false;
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
