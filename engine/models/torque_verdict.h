// The torque A/B verdict: the torque curves of one run against those of an
// earlier run, point by point within the same gear and rpm bin. A point is
// "better" or "worse" only when the difference clears the combined 95 %
// interval of both points; otherwise, or without intervals, "inconclusive".
// Ignition advance rolls back its advances at the "worse" engine speeds.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "engine/models/torque.h"

namespace gearloom {

struct TorquePointVerdict {
  std::optional<double> ci;  // sqrt(ci95_now² + ci95_before²), when both have one
  std::string_view verdict;  // "better", "worse" or "inconclusive"
  double rpm = 0.0;          // the current point's bin
  double diff = 0.0;         // tau_rel now minus before
};

// Every point of the current curves of the previous curve's gear that has a
// previous point at the same rpm (within 1e-6), in order.
std::vector<TorquePointVerdict> compare_torque_curves(const TorqueCurve& previous,
                                                      const TorqueResult& current);

// The rpm of every "worse" point, over all previous curves in order; a rpm
// may come twice.
std::vector<double> worse_torque_rpms(const TorqueResult& previous, const TorqueResult& current);

}  // namespace gearloom
