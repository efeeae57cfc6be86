// JSON forms of the ignition-advance records and the texts of their changes.
// Every float is written as a number or null; writing cannot fail.
#include "engine/models/ignadv_records.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/models/engine_model.h"
#include "engine/tables/views.h"

namespace gearloom {

namespace {

// Turns the outcome of an ignition run into JSON and describes single table changes for approval.
// ignition_result_to_json builds the whole tree from the cell, counts and history writers, and
// hands a torque result on to the caller's own writer. The change texts and limits take another
// path: the decisions are first put into an IgnitionDecisionIndex, where ignition_change_reason
// and ignition_change_meta look up one cell at a time. A cell without a decision gives an empty
// answer there, not an error.
Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

Json spark_to_json(const std::optional<IgnitionSpark>& spark) {
  if (!spark) return nullptr;
  return Json{{"rec", finite_or_null(spark->rec)},
              {"mbt", finite_or_null(spark->mbt)},
              {"klsa", finite_or_null(spark->klsa)},
              {"knock_retard", finite_or_null(spark->knock_retard)},
              {"mode", spark->mode}};
}

Json stats_to_json(const IgnitionCellStats& stats) {
  return Json{{"samples", stats.samples},
              {"pulls", stats.pulls},
              {"knock_rows", stats.knock_rows},
              {"knock_events", stats.knock_events},
              {"coolant", finite_or_null(stats.coolant)},
              {"iat", finite_or_null(stats.iat)},
              {"afr", finite_or_null(stats.afr)},
              {"logged_ign", finite_or_null(stats.logged_ign)},
              {"knock_source", optional_text(stats.knock_source)}};
}

// An unset source and a text not listed here both come out as a dash, so a new source key needs
// its own line before it shows a readable label.
const char* source_label(const std::optional<std::string>& source) {
  if (!source) return "\u2014";
  if (*source == "spark_model") return "Spark model";
  if (*source == "logged_knock") return "Logged knock";
  if (*source == "external_knock") return "External knock sensor";
  if (*source == "torque_rollback") return "Torque rollback";
  return "\u2014";
}

// Sizes the grid from the largest row and column seen, then fills it in a second pass. Decisions
// at (0, 3) and (2, 1) give a 3 by 4 lookup; an empty list gives 0 by 0.
CellLookup index_cells(const std::vector<IgnitionCellProposal>& decisions) {
  std::size_t rows = 0;
  std::size_t cols = 0;
  for (const IgnitionCellProposal& d : decisions) {
    rows = std::max<std::size_t>(rows, d.row + 1);
    cols = std::max<std::size_t>(cols, d.col + 1);
  }
  CellLookup lookup(rows, cols);
  for (std::size_t i = 0; i < decisions.size(); ++i) {
    // Stores the position in the list, not a pointer, so the lookup stays right when the index is
    // copied or moved together with its decisions.
    lookup.place(decisions[i].row, decisions[i].col, i);
  }
  return lookup;
}

}  // namespace

const char* ignition_action_name(IgnitionAction action) {
  switch (action) {
    case IgnitionAction::no_data:
      return "no_data";
    case IgnitionAction::hold:
      return "hold";
    case IgnitionAction::retard:
      return "retard";
    case IgnitionAction::advance:
      return "advance";
    case IgnitionAction::blocked:
      return "blocked";
  }
  // Reached by a value outside the enum, which is then reported as a cell without data.
  return "no_data";
}

Json ignition_proposal_to_json(const IgnitionCellProposal& d) {
  return Json{{"row", d.row},
              {"col", d.col},
              {"rpm", finite_or_null(d.rpm)},
              {"tps", finite_or_null(d.tps)},
              {"current", finite_or_null(d.current)},
              {"base", finite_or_null(d.base)},
              {"proposed", finite_or_null(d.proposed)},
              {"action", ignition_action_name(d.action)},
              {"source", optional_text(d.source)},
              {"reason", d.reason},
              {"blocked_by", d.blocked_by},
              {"spark", spark_to_json(d.spark)},
              {"stats", stats_to_json(d.stats)}};
}

Json ignition_counts_to_json(const std::map<std::string, std::uint64_t>& counts) {
  Json out = Json::object();
  for (const auto& [key, count] : counts) out[key] = count;
  return out;
}

Json ignition_history_to_json(const IgnitionHistory& history,
                              const TorqueJsonWriter& write_torque) {
  Json freeze = Json::object();
  for (const auto& [key, passes] : history.freeze) freeze[key] = std::uint64_t{passes};
  Json last_advance = Json::object();
  for (const auto& [key, entry] : history.last_advance) {
    // A pair of fixed length: a number that is not finite becomes null in its place, so the other
    // keeps its position.
    last_advance[key] = Json::array({finite_or_null(entry.first), finite_or_null(entry.second)});
  }
  // Both the record and the writer must be present. Calling an empty std::function would throw, so
  // a missing writer gives null as well.
  Json torque =
      history.prev_torque && write_torque ? write_torque(*history.prev_torque) : Json(nullptr);
  return Json{{"freeze", std::move(freeze)},
              {"last_advance", std::move(last_advance)},
              {"prev_torque", std::move(torque)}};
}

Json ignition_result_to_json(const IgnitionAdvanceResult& result,
                             const TorqueJsonWriter& write_torque) {
  Json decisions = Json::array();
  for (const IgnitionCellProposal& d : result.decisions) {
    decisions.push_back(ignition_proposal_to_json(d));
  }
  return Json{{"decisions", std::move(decisions)},
              {"proposed", table_rows_to_json(result.proposed)},
              {"knock_source", result.knock_source},
              {"preset", result.preset},
              {"counts", ignition_counts_to_json(result.counts)},
              {"history", ignition_history_to_json(result.history, write_torque)},
              {"notes", result.notes}};
}

// Members are initialised in the order they are declared, so decisions_ already owns the list when
// index_cells reads it. Declaring lookup_ first in the class would make it read a vector not yet
// constructed.
IgnitionDecisionIndex::IgnitionDecisionIndex(std::vector<IgnitionCellProposal> decisions)
    : decisions_(std::move(decisions)), lookup_(index_cells(decisions_)) {}

// The pointer leads into the index's own list, so it must not be used after the index is gone.
const IgnitionCellProposal* IgnitionDecisionIndex::find(std::uint64_t row,
                                                        std::uint64_t col) const {
  const std::optional<std::size_t> at = lookup_.find(row, col);
  return at ? &decisions_[*at] : nullptr;
}

std::string ignition_change_reason(const IgnitionDecisionIndex& decisions, std::uint64_t row,
                                   std::uint64_t col) {
  const IgnitionCellProposal* d = decisions.find(row, col);
  if (d == nullptr) return {};
  // A logged_knock decision with reason "x" reads "[Logged knock] x"; one without a source starts
  // with the dash in brackets.
  return std::string("[") + source_label(d->source) + "] " + d->reason;
}

std::optional<ChangeMeta> ignition_change_meta(const IgnitionDecisionIndex& decisions,
                                               const IgnAdvConfig& settings, std::uint64_t row,
                                               std::uint64_t col) {
  const IgnitionCellProposal* d = decisions.find(row, col);
  if (d == nullptr) return std::nullopt;
  // An advance is held to the configured step, while any other change gets its own size as its
  // limit. With a step of 0.5, going from 12.0 to 12.5 gives 0.5, and going from 12.0 to 10.5
  // gives 1.5.
  const double limit =
      d->current < d->proposed ? settings.max_step_adv : std::fabs(d->current - d->proposed);
  ChangeMeta meta;
  meta.ign_base = d->base;
  meta.limit = ChangeLimit{"max_delta", limit, "deg"};
  meta.ign_source = d->source;
  return meta;
}

}  // namespace gearloom
