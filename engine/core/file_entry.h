// File fingerprints: what the engine remembers of a file that went into or
// out of a tune.
#pragma once

#include <cstdint>
#include <string>

namespace gearloom {

// One fingerprint: a name, the SHA-256 as 64 lower-case hex digits, a size.
struct FileEntry {
  std::string name;
  std::string sha256;
  std::uint64_t bytes = 0;
};

}  // namespace gearloom
