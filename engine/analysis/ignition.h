// Ignition outlier check: cells that stand out from their neighbours' trend.
// A cell more advanced than the trend may get a lower suggested value inside
// its neighbours' range; a cell less advanced is only reported, never raised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/analysis/cell_lookup.h"
#include "engine/core/json.h"
#include "engine/core/result.h"
#include "engine/core/rows.h"

namespace gearloom {

struct IgnitionFinding {
  std::uint64_t row = 0;
  std::uint64_t col = 0;
  double value = 0.0;
  double trend = 0.0;
  double residual = 0.0;
  double neighbor_min = 0.0;
  double neighbor_max = 0.0;
  std::optional<double> suggestion;
  std::string message;
};

struct IgnitionConfig {
  double threshold_deg = 1.5;  // a finding lies farther than this from its trend
};

struct ChangeMeta;

// The `config` member: an object whose threshold_deg is a number (other keys
// ignored), or an array of exactly one number. None when absent, null or
// invalid in any way, a key given twice included (the caller uses defaults).
std::optional<IgnitionConfig> read_ignition_config(const Json* value);

// Every examined cell farther than threshold_deg from its trend, row-major.
// Cells whose value, trend or residual is not finite (unreadable cells and
// their pairs) are never reported, and no suggestion is ever non-finite.
// Refuses "Table row {} has fewer cells than the first row" (1-based).
Result<std::vector<IgnitionFinding>> check_ignition_outliers(const Rows& values,
                                                             std::uint64_t decimals,
                                                             double threshold_deg);

// The current values with every suggestion written into its cell.
Rows apply_ignition_suggestions(const Rows& current, const std::vector<IgnitionFinding>& findings);

// The message of the finding on that cell; empty when there is none. One
// lookup scans the findings; IgnitionFindingIndex serves many.
std::string ignition_change_reason(const std::vector<IgnitionFinding>& findings, std::size_t row,
                                   std::size_t col);

// A suggested cell's limit ("neighbor_range", the suggestion, "deg"); all
// other members absent.
ChangeMeta ignition_change_meta(const std::vector<IgnitionFinding>& findings, std::size_t row,
                                std::size_t col);

// The findings of a rows x cols table by cell, for the reason and meta of
// every change of a set. It refers to the findings, which must outlive it.
struct IgnitionFindingIndex {
  const std::vector<IgnitionFinding>* findings = nullptr;
  CellLookup first;  // the first finding on each cell
};

IgnitionFindingIndex index_ignition_findings(const std::vector<IgnitionFinding>& findings,
                                             std::size_t rows, std::size_t cols);

// ignition_change_reason and ignition_change_meta through the index.
std::string ignition_change_reason(const IgnitionFindingIndex& index, std::size_t row,
                                   std::size_t col);
ChangeMeta ignition_change_meta(const IgnitionFindingIndex& index, std::size_t row,
                                std::size_t col);

// [{col, message, neighbor_max, neighbor_min, residual, row, suggestion,
// trend, value}, ...]; none and non-finite numbers as null.
Json write_ignition_finding(const std::vector<IgnitionFinding>& findings);

// Writes the text of write_json(write_ignition_finding(findings)); and about
// its size in bytes, for reserving.
void write_ignition_findings(CompactWriter& w, const std::vector<IgnitionFinding>& findings);
std::size_t ignition_findings_text_size(const std::vector<IgnitionFinding>& findings);

}  // namespace gearloom
