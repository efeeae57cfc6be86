// Percent-escape decoding for request paths and form-encoded query strings.
#include "engine/core/percent.h"

#include <cstddef>

namespace gearloom {

namespace {

enum class Plus { kept, space };

// Gives -1 for a non-digit, so a caller must test the sign before combining digits.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decode_escapes(std::string_view text, Plus plus) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Tested on the raw text only, so an escaped plus, "%2B", still decodes to "+" in form text.
    if (c == '+' && plus == Plus::space) {
      bytes += ' ';
      continue;
    }
    // Both digits must lie inside the text: a trailing "%4" is copied unchanged.
    if (c == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes += static_cast<char>(high * 16 + low);
        // With the loop's own step this passes the whole escape, so decoded bytes are never
        // decoded again: "%2541" gives "%41".
        i += 2;
        continue;
      }
    }
    // A "%" that starts no escape is copied alone and the scan resumes right after it, so "%%41"
    // gives "%A".
    bytes += c;
  }
  return bytes;
}

}  // namespace

std::string decode_percent_escapes(std::string_view text) {
  return decode_escapes(text, Plus::kept);
}

std::string decode_form_escapes(std::string_view text) { return decode_escapes(text, Plus::space); }

}  // namespace gearloom
