// The Content-Type of a served asset (see asset_content_type in assets.h):
// a table of names, then a table of leading bytes. Allocates the result only.
#include <algorithm>
#include <string>
#include <string_view>

#include "shell/context/assets.h"

namespace gearloom {

namespace {

// Chooses the Content-Type of a served file in two steps. The last segment of the path is compared
// with a table of suffixes, and only if none fits are the body's first bytes compared with a table
// of signatures. The name therefore wins over the content, and a body that matches nothing gets a
// general binary type.
struct NamedType {
  std::string_view suffix;
  std::string_view type;
};

constexpr NamedType kNamedTypes[] = {
    {".html", "text/html"},    {".js", "text/javascript"},    {".css", "text/css"},
    {".svg", "image/svg+xml"}, {".json", "application/json"}, {".txt", "text/plain"},
    {".md", "text/plain"},
};

// Leading bytes; "?" in `magic` matches any byte (the RIFF chunk size).
struct SniffedType {
  std::string_view magic;
  std::string_view type;
};

// Signatures containing a zero byte need the explicit length: a view made from the bare literal
// would end at the first zero, and an empty signature matches every body.
constexpr SniffedType kSniffedTypes[] = {
    {std::string_view("\x89PNG\r\n\x1A\n", 8), "image/png"},
    {"RIFF????WEBP", "image/webp"},
    {"wOF2", "font/woff2"},
    {"wOFF", "font/woff"},
    {std::string_view("\x00\x01\x00\x00", 4), "font/ttf"},
    {"true", "font/ttf"},
};

bool starts_with_magic(std::span<const unsigned char> body, std::string_view magic) {
  if (body.size() < magic.size()) return false;
  for (std::size_t i = 0; i < magic.size(); ++i) {
    if (magic[i] != '?' && static_cast<unsigned char>(magic[i]) != body[i]) return false;
  }
  return true;
}

std::string_view sniff_type(std::span<const unsigned char> body) {
  for (const SniffedType& sniffed : kSniffedTypes) {
    if (starts_with_magic(body, sniffed.magic)) return sniffed.type;
  }
  return "application/octet-stream";
}

std::string_view named_type(std::string_view path) {
  // Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole path is the name.
  const std::string_view name = path.substr(std::min(path.size(), path.rfind('/') + 1));
  for (const NamedType& named : kNamedTypes) {
    // The strict size test leaves a file named just ".html" to the byte signatures.
    if (name.size() > named.suffix.size() && name.ends_with(named.suffix)) return named.type;
  }
  return {};
}

}  // namespace

std::string asset_content_type(std::string_view path, std::span<const unsigned char> body) {
  std::string_view type = named_type(path);
  if (type.empty()) type = sniff_type(body);
  std::string out(type);
  if (type.starts_with("text/")) out += "; charset=utf-8";
  return out;
}

}  // namespace gearloom
