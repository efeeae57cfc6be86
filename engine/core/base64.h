// Standard-alphabet base64 (RFC 4648) with canonical padding, for log bytes
// the page sends, and the URL-safe form without padding for sign-in tokens. Decoding is strict:
// every symbol must be in the alphabet, padding must be exactly what the length needs, and the
// unused bits of the last symbol must be zero. One pass; allocates only the result.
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

// The URL-safe alphabet ("-" and "_" for "+" and "/") without "=" padding,
// for the random tokens and the PKCE challenge of a browser sign-in.
std::string encode_base64url(std::string_view bytes);

}  // namespace gearloom
