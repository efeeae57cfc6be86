// ETV check: cells where the throttle opening drops or jumps with more grip,
// and the evened-out table that never drops along the grip while keeping each
// grip line's total (rounded so that no line total grows).
//
// Cost: every function is linear in the number of cells; the evening-out of
// one line is linear in its length. Nothing here throws or keeps state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/analysis/cell_lookup.h"
#include "engine/core/json.h"
#include "engine/core/rows.h"
#include "engine/tables/approval.h"
#include "engine/tables/profile.h"

namespace gearloom {

struct EtvFinding {
  std::string kind;  // "backwards", "jump" or "jump_rpm"
  std::string message;
  std::uint64_t row = 0;
  std::uint64_t col = 0;
};

// The settings of one check.
struct EtvConfig {
  GripAxis grip_axis = GripAxis::rows;  // rows: each column is a grip line
  double jump_threshold = 15.0;         // largest allowed step, in table units
  double tolerance = 1e-9;              // a drop counts only when larger than this
};

struct EtvResult {
  std::vector<EtvFinding> findings;  // line by line, then every "jump_rpm"
  Rows proposed;                     // same shape as the input
  double mean_before = 0.0;          // NaN when any cell is NaN
  double mean_after = 0.0;
};

// An object with grip_axis (a name, or an object with one member named by it
// and value null), jump_threshold and tolerance (numbers), other keys
// ignored; or an array of those three values in that order. None when the
// value is absent, null or invalid in any way (the caller uses the defaults).
std::optional<EtvConfig> read_etv_config(const Json* value);

// Checks a rectangular table and proposes the evened-out one. NaN cells give
// no finding, never merge with a neighbour and are never rewritten.
EtvResult check_etv_table(const Rows& table, std::uint64_t decimals, const EtvConfig& config);

// The message of the first finding on the cell, else the evening-out text.
// One lookup scans the findings; EtvFindingIndex serves many.
std::string etv_change_text(const std::vector<EtvFinding>& findings, std::size_t row,
                            std::size_t col);

// Meta with only etv_reason: "etv_step" when a "jump..." finding sits on the
// cell, else "etv_monotonic".
ChangeMeta etv_change_reason(const std::vector<EtvFinding>& findings, std::size_t row,
                             std::size_t col);

// The findings of a rows x cols table by cell, for the text and reason of
// every change of a set. It refers to the findings, which must outlive it.
struct EtvFindingIndex {
  const std::vector<EtvFinding>* findings = nullptr;
  CellLookup first;       // the first finding on each cell
  CellLookup first_step;  // the first "jump..." finding on each cell
};

EtvFindingIndex index_etv_findings(const std::vector<EtvFinding>& findings, std::size_t rows,
                                   std::size_t cols);

// etv_change_text and etv_change_reason through the index.
std::string etv_change_text(const EtvFindingIndex& index, std::size_t row, std::size_t col);
ChangeMeta etv_change_reason(const EtvFindingIndex& index, std::size_t row, std::size_t col);

// {col, kind, message, row}.
Json write_etv_finding(const EtvFinding& finding);

// Writes the list of the findings' JSON forms as write_json writes it; and
// about its size in bytes, for reserving.
void write_etv_findings(CompactWriter& w, const std::vector<EtvFinding>& findings);
std::size_t etv_findings_text_size(const std::vector<EtvFinding>& findings);

}  // namespace gearloom
