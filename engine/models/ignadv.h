// Ignition advance: what one run on a slot carries to the next, and what an
// applied set keeps of it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "engine/tables/approval.h"

namespace gearloom {

// Cell keys are "{row},{col}", ordered byte by byte.
struct IgnitionHistory {
  std::map<std::string, std::uint32_t> freeze;                    // passes a cell stays frozen
  std::map<std::string, std::pair<double, double>> last_advance;  // (degrees, rpm)
};

// The record the next ignition-advance run starts from: the pending record
// (or an empty one) keeping only the cells of accepted changes that raised
// their value.
IgnitionHistory carry_ignition_history(std::optional<IgnitionHistory> pending,
                                       const ApprovalSet& set);

}  // namespace gearloom
