// The inline scripts of an HTML page and their content-policy hashes. A
// script is inline when its <script> start tag has no src attribute; its text
// is exactly what lies between the start tag and the next "</script". HTML
// comments are skipped. Views point into the page text; nothing is copied
// except the hash strings, and nothing here throws.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gearloom::bundle {

// The texts of the page's inline scripts, in page order.
std::vector<std::string_view> find_inline_scripts(std::string_view html);

// "'sha256-BASE64'": the policy source that allows exactly `script`.
std::string script_hash_source(std::string_view script);

}  // namespace gearloom::bundle
