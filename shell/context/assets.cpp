// The asset bundle's lookup, decoding and serving rules (see assets.h). Each
// lookup decodes into a fresh buffer of at most the entry's decoded size; no
// cache, no disk, no exceptions of its own.
#include "shell/context/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

#include "shell/context/content_policy.h"

namespace gearloom {

namespace {

// Turns a request path into a decoded file with its headers. serve_asset normalises the path,
// tries a short list of candidate names through lookup_asset, and stops at the first that is found
// and decodes. The type is then taken from the file served, and an HTML page also gets the policy
// extended with its script hashes. The bundle is only read, and each response owns its decoded
// bytes, so requests share no changing state.
struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// The body as one complete brotli stream of at most `bound` bytes with nothing
// after it; none otherwise.
std::optional<std::vector<unsigned char>> decode_body(const unsigned char* body,
                                                      std::size_t body_size, std::size_t bound) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder || (body == nullptr && body_size > 0)) return std::nullopt;
  std::vector<unsigned char> out(bound);
  const uint8_t* next_in = body;
  std::size_t available_in = body_size;
  uint8_t* next_out = out.data();
  std::size_t available_out = out.size();
  // The single call gets all the input and the whole output buffer. A result asking for more input
  // (a cut-off stream) or more output (a body over the bound) is therefore a failure, and so are
  // bytes left after the stream.
  const BrotliDecoderResult result = BrotliDecoderDecompressStream(
      decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  // The buffer was allocated at the full bound; cut it to the bytes actually written.
  out.resize(out.size() - available_out);
  return out;
}

std::vector<std::string_view> joined(std::span<const std::string_view> first,
                                     std::span<const std::string_view> second) {
  std::vector<std::string_view> all(first.begin(), first.end());
  all.insert(all.end(), second.begin(), second.end());
  return all;
}

// The request path in the bundle's terms, without its leading "/".
std::string normalized_path(std::string_view request_path) {
  // This slash goes before decoding, so an escaped one at the end is kept. "/brand/" becomes
  // "/brand" and then "brand", while "/" becomes empty and selects index.html.
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string path = decode_request_path(request_path);
  if (path.empty()) return "index.html";
  if (path.front() == '/') path.erase(0, 1);
  return path;
}

}  // namespace

std::optional<std::vector<unsigned char>> lookup_asset(const AssetBundle& bundle,
                                                       std::string_view path) {
  // The binary search relies on the entries being sorted in byte order; in an unsorted bundle,
  // files that exist could be missed.
  const auto it = std::lower_bound(
      bundle.entries.begin(), bundle.entries.end(), path,
      [](const AssetEntry& entry, std::string_view key) { return entry.path < key; });
  if (it == bundle.entries.end() || it->path != path) return std::nullopt;
  return decode_body(it->body, it->body_size, it->decoded_size);
}

std::span<const std::string_view> page_script_hashes(const AssetBundle& bundle,
                                                     std::string_view path) {
  for (const PageScriptHashes& page : bundle.pages) {
    if (page.path == path) return page.hashes;
  }
  return {};
}

AssetResponse serve_asset(const AssetBundle& bundle, std::string_view request_path,
                          std::string_view policy) {
  const std::string path = normalized_path(request_path);
  // For "garage" these are "/garage", "/garage.html", "/garage/index.html" and "/index.html"; the
  // order decides which file wins.
  const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                    "/index.html"};
  AssetResponse response;
  for (const std::string& candidate : candidates) {
    std::optional<std::vector<unsigned char>> body = lookup_asset(bundle, candidate);
    // A body that fails to decode is passed over just like a missing file.
    if (!body) continue;
    response.found = true;
    response.served_path = candidate;
    response.body = std::move(*body);
    break;
  }
  if (!response.found) {
    response.error = "asset not found: " + path;
    return response;
  }
  response.content_type = asset_content_type(response.served_path, response.body);
  if (response.content_type.starts_with("text/html")) {
    // Looked up by the served path, because a fallback to "/index.html" needs that page's hashes
    // and not those of the path requested.
    const std::vector<std::string_view> hashes =
        joined(bundle.global_script_hashes, page_script_hashes(bundle, response.served_path));
    response.content_security_policy = add_policy_sources(policy, hashes, {});
  }
  return response;
}

}  // namespace gearloom
