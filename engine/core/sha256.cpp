// SHA-256 fingerprints through OpenSSL's EVP digest interface.
#include "engine/core/sha256.h"

#include <openssl/evp.h>

namespace gearloom {

// An empty text when OpenSSL cannot compute the digest (it does not fail
// for SHA-256 in practice).
std::string sha256_bytes(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    return {};
  }
  return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string sha256_hex(std::string_view bytes) {
  constexpr char kHex[] = "0123456789abcdef";
  const std::string digest = sha256_bytes(bytes);
  std::string hex;
  hex.reserve(2 * digest.size());
  for (unsigned char byte : digest) {
    hex.push_back(kHex[byte >> 4]);
    hex.push_back(kHex[byte & 0x0F]);
  }
  return hex;
}

}  // namespace gearloom
