// Standard-alphabet base64 (RFC 4648) with canonical padding, for log bytes
// the page sends. Decoding is strict: every symbol must be in the alphabet,
// padding must be exactly what the length needs, and the unused bits of the
// last symbol must be zero. One pass; allocates only the result.
#pragma once

#include <string>
#include <string_view>

#include "engine/core/result.h"

namespace gearloom {

// The decoded bytes, or one of: "Invalid symbol {}, offset {}." (the byte
// value in decimal), "Invalid input length: {}", "Invalid last symbol {},
// offset {}." or "Invalid padding".
Result<std::string> decode_base64(std::string_view text);

std::string encode_base64(std::string_view bytes);

}  // namespace gearloom
