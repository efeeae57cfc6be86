// Request-path decoding for the asset bundle (see decode_request_path in
// assets.h). Allocates the result only; never fails.
#include <cstddef>
#include <string>
#include <string_view>

#include "engine/core/text.h"
#include "shell/assets.h"

namespace gearloom {

namespace {

// Decodes percent escapes in one pass, then repairs the bytes as UTF-8; the repair comes last
// because one character can span several escapes.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decode_percent_escapes(std::string_view path) {
  std::string bytes;
  bytes.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    // Both digits must lie inside the path, else the '%' is kept as it stands. "%2F" gives 2 * 16
    // + 15 = 47, '/'; "%2541" gives "%41", not "A".
    if (path[i] == '%' && i + 2 < path.size()) {
      const int high = hex_value(path[i + 1]);
      const int low = hex_value(path[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    bytes += path[i];
  }
  return bytes;
}

}  // namespace

std::string decode_request_path(std::string_view path) {
  return replace_invalid_utf8(decode_percent_escapes(path));
}

}  // namespace gearloom
