// Bounding and cleaning a server's text.
#include "net/server_text.h"

#include <algorithm>

#include "engine/core/text.h"

namespace gearloom {

namespace {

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

std::string shown_server_text(std::string_view text) { return shown_text(text, kServerTextChars); }

}  // namespace gearloom
