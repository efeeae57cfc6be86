// The records of one ignition-advance run: a decision per cell, the proposed
// table, counts and the history handed to the next run; their JSON forms and
// the reason and meta of each change of the run's approval set.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/analysis/cell_lookup.h"
#include "engine/core/json.h"
#include "engine/core/rows.h"
#include "engine/models/ignadv.h"
#include "engine/models/ignadv_settings.h"
#include "engine/models/ignadv_stats.h"
#include "engine/tables/approval.h"

namespace gearloom {

enum class IgnitionAction { no_data, hold, retard, advance, blocked };

// "no_data", "hold", "retard", "advance", "blocked".
const char* ignition_action_name(IgnitionAction action);

// The Spark model's figures at one cell.
struct IgnitionSpark {
  double rec = 0.0;
  double mbt = 0.0;
  double klsa = 0.0;
  double knock_retard = 0.0;
  std::string mode;
};

struct IgnitionCellProposal {
  std::uint64_t row = 0;
  std::uint64_t col = 0;
  double rpm = 0.0;
  double tps = 0.0;
  double current = 0.0;
  double base = 0.0;
  double proposed = 0.0;
  IgnitionAction action = IgnitionAction::no_data;
  // "spark_model", "logged_knock", "external_knock" or "torque_rollback".
  std::optional<std::string> source;
  std::string reason;
  std::vector<std::string> blocked_by;  // in gate order
  std::optional<IgnitionSpark> spark;
  IgnitionCellStats stats;
};

struct IgnitionAdvanceResult {
  std::vector<IgnitionCellProposal> decisions;  // row by row
  Rows proposed;
  std::string knock_source;
  std::string preset;
  std::map<std::string, std::uint64_t> counts;
  IgnitionHistory history;
  std::vector<std::string> notes;
};

// The torque result's own JSON form, given by its module.
using TorqueJsonWriter = std::function<Json(const TorqueResult&)>;

Json ignition_proposal_to_json(const IgnitionCellProposal& decision);
Json ignition_counts_to_json(const std::map<std::string, std::uint64_t>& counts);
// {freeze, last_advance, prev_torque}; prev_torque null when the record has
// none.
Json ignition_history_to_json(const IgnitionHistory& history, const TorqueJsonWriter& write_torque);
// {counts, decisions, history, knock_source, notes, preset, proposed}.
Json ignition_result_to_json(const IgnitionAdvanceResult& result,
                             const TorqueJsonWriter& write_torque);

// The decisions of a run found by cell, in constant time per lookup; the
// first decision of a cell wins.
class IgnitionDecisionIndex {
 public:
  explicit IgnitionDecisionIndex(std::vector<IgnitionCellProposal> decisions);
  const IgnitionCellProposal* find(std::uint64_t row, std::uint64_t col) const;

 private:
  std::vector<IgnitionCellProposal> decisions_;
  CellLookup lookup_;
};

// "[{label}] {reason}" of the cell's decision; empty when it has none.
std::string ignition_change_reason(const IgnitionDecisionIndex& decisions, std::uint64_t row,
                                   std::uint64_t col);

// ign_base, the max_delta limit and ign_source of the cell's decision; none
// when it has none.
std::optional<ChangeMeta> ignition_change_meta(const IgnitionDecisionIndex& decisions,
                                               const IgnAdvConfig& settings, std::uint64_t row,
                                               std::uint64_t col);

}  // namespace gearloom
