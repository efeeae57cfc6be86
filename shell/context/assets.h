// The front-end bundle built into the executable: every file under ui/ and
// the fonts the build makes (served under /fonts/), brotli-compressed at
// build time, found by exact path and decoded on every
// request into a fresh buffer (no cache). Nothing is read from disk.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gearloom {

struct AssetEntry {
  std::string_view path;                // "/index.html", "/brand/favicon-32.png"
  const unsigned char* body = nullptr;  // a complete brotli stream
  std::size_t body_size = 0;
  std::size_t decoded_size = 0;  // the bound on decoding
};

// Hashes of a page's inline scripts, in the policy's "'sha256-...'" form.
struct PageScriptHashes {
  std::string_view path;
  std::span<const std::string_view> hashes;
};

struct AssetBundle {
  std::span<const AssetEntry> entries;  // sorted by path, byte order
  std::span<const std::string_view> global_script_hashes;
  std::span<const PageScriptHashes> pages;
};

// The bundle of ui/ and the made fonts, generated at build time.
const AssetBundle& embedded_assets();

// The decoded body of the file at exactly `path` (leading "/"), or none when
// there is no such file or its body does not decode within its bound.
std::optional<std::vector<unsigned char>> lookup_asset(const AssetBundle& bundle,
                                                       std::string_view path);

// The inline-script hashes of the page at `path` (empty when none).
std::span<const std::string_view> page_script_hashes(const AssetBundle& bundle,
                                                     std::string_view path);

struct AssetResponse {
  bool found = false;
  std::string served_path;  // with leading "/"
  std::string content_type;
  std::vector<unsigned char> body;
  // For a served ".html" file: the Content-Security-Policy header value.
  std::string content_security_policy;
  std::string error;  // "asset not found: {path}" when nothing is served
};

// Serves one request path (query excluded) by the fallback rules: drop one
// trailing "/", decode percent escapes, empty means index.html, then try the
// path, path + ".html", path + "/index.html" and finally "index.html".
// `policy` is the page policy before additions; an HTML file gets it with the
// bundle's global hashes and the page's own inline hashes added to
// script-src.
AssetResponse serve_asset(const AssetBundle& bundle, std::string_view request_path,
                          std::string_view policy);

// A request path with its percent escapes decoded: "%" and two hex digits
// become that byte, any other "%" stays as it is, and the result is made valid
// UTF-8 by replacing each ill-formed piece with U+FFFD.
std::string decode_request_path(std::string_view path);

// The Content-Type of a served file: by its name for the text formats
// (".html", ".js", ".css", ".svg", ".json", ".txt", ".md"), otherwise by the
// body's leading bytes (PNG, WebP, WOFF2, WOFF, TrueType), otherwise
// "application/octet-stream". text/* types carry "; charset=utf-8".
std::string asset_content_type(std::string_view path, std::span<const unsigned char> body);

}  // namespace gearloom
