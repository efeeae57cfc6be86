// One complete brotli stream per input, at the densest setting (quality 11,
// the standard 4 MiB window, generic mode). Allocates the output only;
// never throws.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gearloom::bundle {

// The compressed stream, or none when the encoder refuses the input.
std::optional<std::string> compress_brotli(std::string_view bytes);

}  // namespace gearloom::bundle
