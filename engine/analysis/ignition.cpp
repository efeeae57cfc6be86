// The ignition outlier check and the pieces of its approval set.
//
// Cost: check_ignition_outliers reads each cell and its four neighbours twice
// (first to count the findings), linear in the cells, and allocates the list
// of findings once. A single lookup of the finding on a cell scans the
// findings; the reasons and meta of a whole set go through a grid of the
// table's shape, one step a change. Nothing here throws or keeps state.
#include "engine/analysis/ignition.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

#include "engine/core/args.h"
#include "engine/core/fmt.h"
#include "engine/tables/approval.h"

namespace gearloom {

namespace {

constexpr const char* kMoreWithSuggestion =
    "{} deg more advanced than the surrounding trend ({}). Suggested {} (less advance). Advisory: "
    "accept only if it makes sense for your build.";
constexpr const char* kMoreNoFit =
    "{} deg more advanced than the trend; no smaller value fits inside the neighbor range.";
// Bytes of a finding's text besides its message, rounded up.
constexpr std::size_t kFindingBytes = 200;

constexpr const char* kLess =
    "{} deg less advanced than the surrounding trend ({}). Gearloom never suggests adding timing; "
    "review it yourself on the dyno.";

// The mean of the cell's horizontal and vertical pair averages; none for a
// cell that has neither pair (corners, and edges in both directions).
std::optional<double> neighbour_trend(const Rows& v, std::size_t r, std::size_t c,
                                      std::size_t cols) {
  double sum = 0.0;
  int pairs = 0;
  if (c > 0 && c + 1 < cols) {
    sum += (v[r][c - 1] + v[r][c + 1]) / 2.0;
    ++pairs;
  }
  if (r > 0 && r + 1 < v.size()) {
    sum += (v[r - 1][c] + v[r + 1][c]) / 2.0;
    ++pairs;
  }
  if (pairs == 0) return std::nullopt;
  return sum / pairs;
}

// Smallest and largest of the readable up, down, left and right neighbours.
// A finite trend means both cells of one pair are readable, so the range is
// never empty when it is asked for.
std::pair<double, double> neighbour_range(const Rows& v, std::size_t r, std::size_t c,
                                          std::size_t cols) {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  auto take = [&](double x) {
    if (!std::isfinite(x)) return;
    lo = std::min(lo, x);
    hi = std::max(hi, x);
  };
  if (r > 0) take(v[r - 1][c]);
  if (r + 1 < v.size()) take(v[r + 1][c]);
  if (c > 0) take(v[r][c - 1]);
  if (c + 1 < cols) take(v[r][c + 1]);
  return {lo, hi};
}

// The trend held inside the neighbour range and never above the cell,
// rounded down at `decimals`; none when that is not below the cell or not a
// finite number (a decimals count too large for a double).
std::optional<double> lower_suggestion(const IgnitionFinding& f, std::uint64_t decimals) {
  const double x = std::min(std::clamp(f.trend, f.neighbor_min, f.neighbor_max), f.value);
  const double p = std::pow(10.0, static_cast<double>(decimals));
  const double s = std::min(std::floor(x * p + 1e-9) / p, f.value);
  if (!std::isfinite(s) || !(s < f.value)) return std::nullopt;
  return s;
}

void describe_finding(IgnitionFinding& f, std::uint64_t decimals) {
  const std::string trend = fmt_fixed(f.trend, 1);
  if (f.residual <= 0.0) {
    f.message = fill(kLess, {fmt_fixed(-f.residual, 1), trend});
    return;
  }
  f.suggestion = lower_suggestion(f, decimals);
  if (f.suggestion) {
    // A finite suggestion implies 10^decimals is finite, so decimals fits an int.
    f.message = fill(kMoreWithSuggestion, {fmt_fixed(f.residual, 1), trend,
                                           fmt_fixed(*f.suggestion, static_cast<int>(decimals))});
  } else {
    f.message = fill(kMoreNoFit, {fmt_fixed(f.residual, 1)});
  }
}

// The trend of a cell that is a finding: its value, trend and residual are
// finite and the residual lies farther than the threshold; none otherwise.
std::optional<double> outlier_trend(const Rows& values, std::size_t r, std::size_t c,
                                    std::size_t cols, double threshold_deg) {
  const double v = values[r][c];
  const std::optional<double> trend = neighbour_trend(values, r, c, cols);
  if (!trend || !std::isfinite(v) || !std::isfinite(*trend)) return std::nullopt;
  const double residual = v - *trend;
  if (!std::isfinite(residual) || std::fabs(residual) <= threshold_deg) return std::nullopt;
  return trend;
}

// The number of findings, so that their list is allocated once.
std::size_t count_outliers(const Rows& values, std::size_t cols, double threshold_deg) {
  std::size_t count = 0;
  for (std::size_t r = 0; r < values.size(); ++r) {
    for (std::size_t c = 0; c < cols; ++c) {
      count += outlier_trend(values, r, c, cols, threshold_deg).has_value();
    }
  }
  return count;
}

const IgnitionFinding* finding_at(const std::vector<IgnitionFinding>& findings, std::size_t row,
                                  std::size_t col) {
  for (const IgnitionFinding& f : findings) {
    if (f.row == row && f.col == col) return &f;
  }
  return nullptr;
}

const IgnitionFinding* finding_at(const IgnitionFindingIndex& index, std::size_t row,
                                  std::size_t col) {
  const std::optional<std::size_t> first = index.first.find(row, col);
  return first ? &(*index.findings)[*first] : nullptr;
}

std::string reason_of(const IgnitionFinding* f) {
  return f != nullptr ? f->message : std::string();
}

ChangeMeta meta_of(const IgnitionFinding* f) {
  ChangeMeta meta;
  if (f != nullptr && f->suggestion) {
    meta.limit = ChangeLimit{"neighbor_range", *f->suggestion, "deg"};
  }
  return meta;
}

Json number_or_null(std::optional<double> value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace

std::optional<IgnitionConfig> read_ignition_config(const Json* value) {
  if (value == nullptr) return std::nullopt;
  const Json* threshold = nullptr;
  if (value->is_object()) {
    for (const Json& member : *value) {
      if (member.is_discarded()) return std::nullopt;
    }
    threshold = find_arg(*value, "threshold_deg");
  } else if (value->is_array() && value->size() == 1) {
    threshold = &value->front();
  }
  if (threshold == nullptr || !threshold->is_number()) return std::nullopt;
  return IgnitionConfig{threshold->get<double>()};
}

Result<std::vector<IgnitionFinding>> check_ignition_outliers(const Rows& values,
                                                             std::uint64_t decimals,
                                                             double threshold_deg) {
  const std::size_t cols = values.empty() ? 0 : values.front().size();
  for (std::size_t r = 0; r < values.size(); ++r) {
    if (values[r].size() < cols) {
      return make_error(fill("Table row {} has fewer cells than the first row", {fmt_uint(r + 1)}));
    }
  }
  std::vector<IgnitionFinding> findings;
  findings.reserve(count_outliers(values, cols, threshold_deg));
  for (std::size_t r = 0; r < values.size(); ++r) {
    for (std::size_t c = 0; c < cols; ++c) {
      const std::optional<double> trend = outlier_trend(values, r, c, cols, threshold_deg);
      if (!trend) continue;
      IgnitionFinding f;
      f.row = r;
      f.col = c;
      f.value = values[r][c];
      f.trend = *trend;
      f.residual = f.value - *trend;
      std::tie(f.neighbor_min, f.neighbor_max) = neighbour_range(values, r, c, cols);
      describe_finding(f, decimals);
      findings.push_back(std::move(f));
    }
  }
  return findings;
}

Rows apply_ignition_suggestions(const Rows& current, const std::vector<IgnitionFinding>& findings) {
  Rows proposed = clone_value_rows(current);
  for (const IgnitionFinding& f : findings) {
    if (f.suggestion) proposed.at(f.row).at(f.col) = *f.suggestion;
  }
  return proposed;
}

std::string ignition_change_reason(const std::vector<IgnitionFinding>& findings, std::size_t row,
                                   std::size_t col) {
  return reason_of(finding_at(findings, row, col));
}

ChangeMeta ignition_change_meta(const std::vector<IgnitionFinding>& findings, std::size_t row,
                                std::size_t col) {
  return meta_of(finding_at(findings, row, col));
}

IgnitionFindingIndex index_ignition_findings(const std::vector<IgnitionFinding>& findings,
                                             std::size_t rows, std::size_t cols) {
  IgnitionFindingIndex index{&findings, CellLookup(rows, cols)};
  for (std::size_t i = 0; i < findings.size(); ++i) {
    index.first.place(findings[i].row, findings[i].col, i);
  }
  return index;
}

std::string ignition_change_reason(const IgnitionFindingIndex& index, std::size_t row,
                                   std::size_t col) {
  return reason_of(finding_at(index, row, col));
}

ChangeMeta ignition_change_meta(const IgnitionFindingIndex& index, std::size_t row,
                                std::size_t col) {
  return meta_of(finding_at(index, row, col));
}

Json write_ignition_finding(const std::vector<IgnitionFinding>& findings) {
  Json out = Json::array();
  for (const IgnitionFinding& f : findings) {
    Json item = Json::object();
    item["row"] = f.row;
    item["col"] = f.col;
    item["value"] = f.value;
    item["trend"] = f.trend;
    item["residual"] = f.residual;
    item["neighbor_min"] = f.neighbor_min;
    item["neighbor_max"] = f.neighbor_max;
    item["suggestion"] = number_or_null(f.suggestion);
    item["message"] = f.message;
    out.push_back(std::move(item));
  }
  return out;
}

void write_ignition_findings(CompactWriter& w, const std::vector<IgnitionFinding>& findings) {
  w.begin_array();
  for (const IgnitionFinding& f : findings) {
    w.begin_object();
    w.key("col");
    w.unsigned_integer(f.col);
    w.key("message");
    w.string(f.message);
    w.key("neighbor_max");
    w.number(f.neighbor_max);
    w.key("neighbor_min");
    w.number(f.neighbor_min);
    w.key("residual");
    w.number(f.residual);
    w.key("row");
    w.unsigned_integer(f.row);
    w.key("suggestion");
    if (f.suggestion) {
      w.number(*f.suggestion);
    } else {
      w.null();
    }
    w.key("trend");
    w.number(f.trend);
    w.key("value");
    w.number(f.value);
    w.end_object();
  }
  w.end_array();
}

std::size_t ignition_findings_text_size(const std::vector<IgnitionFinding>& findings) {
  std::size_t bytes = 2;
  for (const IgnitionFinding& f : findings) bytes += kFindingBytes + f.message.size();
  return bytes;
}

}  // namespace gearloom
