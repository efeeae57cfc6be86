// Text helpers over UTF-8: decoding one sequence, White_Space trimming,
// scalar counts and ASCII case mapping. Invalid bytes are never white space
// and never stop the walk.
#include "engine/core/text.h"

#include <algorithm>

namespace gearloom {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Byte length of the white space character that ends the text, 0 when the
// text does not end with one. The last sequence starts at the last byte that
// is not a continuation byte; it only counts when it decodes to exactly the
// rest of the text.
std::size_t trailing_white_space_length(std::string_view text) {
  std::size_t start = text.size();
  const std::size_t lowest = text.size() >= 4 ? text.size() - 4 : 0;
  while (start > lowest) {
    --start;
    if (!is_continuation(static_cast<unsigned char>(text[start]))) {
      const Utf8Step step = decode_utf8_front(text.substr(start));
      const bool whole = step.valid && step.length == text.size() - start;
      return whole && is_white_space(step.scalar) ? step.length : 0;
    }
  }
  return 0;
}

}  // namespace

bool is_white_space_scalar(char32_t c) { return is_white_space(c); }

Utf8Step decode_utf8_front(std::string_view text) {
  if (text.empty()) return {};
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {lead, 1, true};

  // Well-formed sequences: the second byte has a range that depends on the
  // lead (excluding overlong forms, surrogates and values past U+10FFFF);
  // later bytes are 80..BF.
  std::size_t trailing = 0;
  char32_t scalar = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trailing = 1;
    scalar = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trailing = 2;
    scalar = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trailing = 3;
    scalar = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {0, 1, false};
  }

  for (std::size_t i = 1; i <= trailing; ++i) {
    if (i >= text.size()) return {0, i, false};
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < low || byte > high) return {0, i, false};
    scalar = (scalar << 6) | (byte & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  return {scalar, trailing + 1, true};
}

std::string_view trim_ws_start(std::string_view text) {
  while (!text.empty()) {
    const Utf8Step step = decode_utf8_front(text);
    if (!step.valid || !is_white_space(step.scalar)) break;
    text.remove_prefix(step.length);
  }
  return text;
}

std::string_view trim_ws_end(std::string_view text) {
  while (const std::size_t length = trailing_white_space_length(text)) {
    text.remove_suffix(length);
  }
  return text;
}

std::string_view trim_ws(std::string_view text) { return trim_ws_end(trim_ws_start(text)); }

bool is_blank(std::string_view text) { return trim_ws_start(text).empty(); }

std::size_t count_scalars(std::string_view text) {
  std::size_t count = 0;
  while (!text.empty()) {
    const Utf8Step step = decode_utf8_front(text);
    text.remove_prefix(step.valid ? step.length : 1);
    ++count;
  }
  return count;
}

std::string replace_invalid_utf8(std::string_view bytes) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const Utf8Step step = decode_utf8_front(bytes);
    out.append(step.valid ? bytes.substr(0, step.length) : kReplacement);
    bytes.remove_prefix(step.length);
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const Utf8Step step = decode_utf8_front(bytes);
    if (!step.valid) return false;
    bytes.remove_prefix(step.length);
  }
  return true;
}

std::string truncate_chars(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t kept = 0; kept < count && end < text.size(); ++kept) {
    const Utf8Step step = decode_utf8_front(text.substr(end));
    end += step.valid ? step.length : 1;
  }
  return std::string(text.substr(0, end));
}

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";     // U+2026
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool is_control_scalar(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The embeddings and overrides U+202A-U+202E and the isolates U+2066-U+2069.
bool is_direction_control(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string shown_text(std::string_view text, std::size_t most_chars) {
  std::string out;
  out.reserve(std::min(text.size(), most_chars * 4) + kEllipsis.size());
  std::size_t kept = 0;
  while (!text.empty()) {
    const Utf8Step step = decode_utf8_front(text);
    if (step.valid && is_direction_control(step.scalar)) {
      text.remove_prefix(step.length);
      continue;
    }
    if (kept == most_chars) {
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

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return out;
}

}  // namespace gearloom
