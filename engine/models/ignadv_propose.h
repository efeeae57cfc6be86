// The ignition proposal engine: for every cell of the pasted ignition table,
// retard, advance, hold or block an advance, and why, from the cell's log
// statistics, the Spark model's estimate, last pass's advances and freezes,
// and the torque proxy's verdict. Knock data wins over the model; the model
// is the basis and knock gate only where a cell has too little knock data.
// Also the retard-only policy that turns every advance into a blocked cell.
//
// Cost: one Spark estimate per cell with samples; the neighbour passes look
// neighbours up by position, so a run is linear in the cells (and in the
// worse-torque list per rolled-back cell).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/rows.h"
#include "engine/models/engine_model.h"
#include "engine/models/ignadv.h"
#include "engine/models/ignadv_records.h"
#include "engine/models/ignadv_settings.h"
#include "engine/models/ignadv_stats.h"
#include "engine/models/spark.h"

namespace gearloom {

// The Spark estimate of an engine record at its operating point.
using SparkEstimator = std::function<SparkEstimate(const EngineModel&)>;
// The target AFR at a cell's RPM and TPS breakpoints; none when there is no
// usable target.
using TargetAfrAt = std::function<std::optional<double>(double rpm, double tps)>;

struct IgnitionRunInputs {
  Rows table;  // current values; blank cells NaN
  Rows base;   // pinned base; a cell it lacks counts as blank
  std::vector<double> rpm_axis;
  std::vector<double> tps_axis;
  IgnitionStatsGrid stats;  // a cell it lacks counts as fresh
  // Knock source key of the first log with knock rows; none when no log has any.
  std::optional<std::string> knock_source;
  EngineModel spark_inputs;
  SparkEstimator estimate;
  TargetAfrAt target_afr;
  std::string preset;
  IgnitionHistory history;  // the slot's applied history, or an empty one
  // This run's torque result (kept as the next run's prev_torque), and the
  // RPMs at which it came out worse than history.prev_torque.
  std::shared_ptr<const TorqueResult> torque;
  std::vector<double> worse_torque_rpms;
  IgnAdvConfig config;
};

IgnitionAdvanceResult propose_ignition_cells(const IgnitionRunInputs& inputs);

// Under the retard-only policy: every advance becomes blocked with `reason`,
// last_advance is emptied, the counts follow and the note "Retard only: {}."
// is added.
void apply_retard_only(IgnitionAdvanceResult& result, const std::string& reason);

// Timing values at `decimals`: a retard rounds up and never goes below
// sane_min (unless it is not a number), an advance rounds down. A value too
// large to scale stays as it is.
double retarded_value(double x, std::uint64_t decimals, double sane_min);
double advanced_value(double x, std::uint64_t decimals);

}  // namespace gearloom
