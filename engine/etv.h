// ETV check: cells where the throttle opening drops or jumps with more grip.
#pragma once

#include <cstdint>
#include <string>

namespace gearloom {

struct EtvFinding {
  std::string kind;  // "backwards", "jump" or "jump_rpm"
  std::string message;
  std::uint64_t row = 0;
  std::uint64_t col = 0;
};

}  // namespace gearloom
