// Ignition advance: what one run on a slot carries to the next, and what an
// applied set keeps of it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "engine/tables/approval.h"

namespace gearloom {

// The torque proxy's result of a run's last log (its own module).
struct TorqueResult;

// Cell keys are "{row},{col}", ordered byte by byte.
struct IgnitionHistory {
  // The torque result of the run that left this record; the next run rolls
  // back last_advance where torque got worse. Shared, never changed.
  std::shared_ptr<const TorqueResult> prev_torque;
  std::map<std::string, std::uint32_t> freeze;                    // passes a cell stays frozen
  std::map<std::string, std::pair<double, double>> last_advance;  // (degrees, rpm)
};

// "{row},{col}".
std::string ignition_cell_key(std::uint64_t row, std::uint64_t col);

// The record the next ignition-advance run starts from: the pending record
// (or an empty one) whose last advances keep only the cells of accepted
// changes that raised their value (a rejected advance never reached the
// table). Freezes are kept whole: a knocked, retarded cell stays frozen.
IgnitionHistory carry_ignition_history(std::optional<IgnitionHistory> pending,
                                       const ApprovalSet& set);

}  // namespace gearloom
