// Ignition advance: what one run on a slot carries to the next.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace gearloom {

// Cell keys are "{row},{col}", ordered byte by byte.
struct IgnitionHistory {
  std::map<std::string, std::uint32_t> freeze;                    // passes a cell stays frozen
  std::map<std::string, std::pair<double, double>> last_advance;  // (degrees, rpm)
};

}  // namespace gearloom
