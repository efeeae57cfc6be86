// SHA-256 fingerprints as 64 lower-case hexadecimal characters (OpenSSL EVP).
#pragma once

#include <string>
#include <string_view>

namespace gearloom {

std::string sha256_hex(std::string_view bytes);

// The 32 digest bytes themselves (empty when OpenSSL fails).
std::string sha256_bytes(std::string_view bytes);

}  // namespace gearloom
