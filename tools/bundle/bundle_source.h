// The C++ source of one asset bundle: the compressed bodies as static byte
// arrays (hex, 16 per line), the entries in the given order, an empty global
// script-hash list and one page record per HTML file, behind
// `const gearloom::AssetBundle& FUNCTION_NAME()`. Pure text building; the
// caller sorts the entries and writes the file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace gearloom::bundle {

struct SourceEntry {
  std::string path;        // "/index.html"
  std::string compressed;  // one complete brotli stream
  std::size_t decoded_size = 0;
  bool is_page = false;             // an HTML file: gets a page record
  std::vector<std::string> hashes;  // "'sha256-...'" of its inline scripts
};

// True when `name` can name the generated function: a C++ identifier other
// than "generated", the namespace of the bundle's own arrays.
bool is_function_name(std::string_view name);

std::string render_bundle_source(std::string_view function_name,
                                 const std::vector<SourceEntry>& entries);

}  // namespace gearloom::bundle
