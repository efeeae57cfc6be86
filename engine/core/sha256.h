// SHA-256 fingerprints as 64 lower-case hexadecimal characters (OpenSSL EVP).
#pragma once

#include <string>
#include <string_view>

namespace gearloom {

std::string sha256_hex(std::string_view bytes);

}  // namespace gearloom
