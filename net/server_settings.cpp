// Checking a server base.
#include "net/server_settings.h"

#include <charconv>
#include <string_view>

namespace gearloom {

namespace {

bool is_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-';
}

// "HOST" or "HOST:PORT" with a port of 1 to 65535.
bool is_authority(std::string_view text) {
  std::size_t colon = text.find(':');
  std::string_view host = text.substr(0, colon);
  if (host.empty()) return false;
  for (char c : host) {
    // This also keeps out paths, queries and user names, since "/", "?" and "@" are not host
    // characters.
    if (!is_host_char(c)) return false;
  }
  if (colon == std::string_view::npos) return true;
  std::string_view port = text.substr(colon + 1);
  unsigned value = 0;
  // from_chars takes no sign or leading space for an unsigned value and reports overflow. It stops
  // at the first non-digit, so the comparison with the end rejects "80a" and "1:2".
  auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  return error == std::errc() && end == port.data() + port.size() && !port.empty() &&
         port[0] != '0' && value >= 1 && value <= 65535;
}

}  // namespace

bool is_server_origin(const std::string& text, bool allow_loopback_http) {
  std::string_view view = text;
  if (view.starts_with("https://")) return is_authority(view.substr(8));
  if (allow_loopback_http && view.starts_with("http://127.0.0.1:")) {
    return is_authority(view.substr(7));
  }
  return false;
}

}  // namespace gearloom
