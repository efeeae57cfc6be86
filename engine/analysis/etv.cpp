// The ETV check: findings along the grip and across engine speeds, and the
// pool-adjacent-violators evening-out of every grip line.
//
// Cost: check_etv_table walks every cell a fixed number of times; the block
// stack of one line holds at most the line's length and every value is merged
// at most once, so a line costs time linear in its length. It allocates the
// result, one line at a time and the block stack. The reasons of a set's
// changes are found through a grid of the table's shape, one step a change.
// Nothing here throws.
#include "engine/analysis/etv.h"
#include "engine/core/settings_record.h"

#include <array>
#include <cmath>
#include <string_view>
#include <utility>

#include "engine/core/args.h"
#include "engine/core/fmt.h"

namespace gearloom {

namespace {

constexpr const char* kEvenedOut =
    "Evened out with neighbours so opening never drops with more grip (line total unchanged)";
// Rounding slack: a line's rounded total may exceed its own total by this
// much before the line is rounded down instead.
constexpr double kTotalSlack = 1e-9;
// A fitted value closer than this to the input leaves the cell alone.
constexpr double kRewriteEpsilon = 1e-12;
// Bytes of a finding's text besides its kind and message, rounded up.
constexpr std::size_t kFindingBytes = 64;

// ---- Reading the settings ----------------------------------------------------

// A grip axis name, or an object with one member named by it and value null.
std::optional<GripAxis> read_grip_axis(const Json& value) {
  const std::string* name = value.get_ptr<const Json::string_t*>();
  if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    name = &value.begin().key();
  }
  if (name == nullptr) return std::nullopt;
  if (*name == "rows") return GripAxis::rows;
  if (*name == "cols") return GripAxis::cols;
  return std::nullopt;
}

constexpr std::array<std::string_view, 3> kEtvKeys = {"grip_axis", "jump_threshold", "tolerance"};

// ---- Walking the table by grip lines ------------------------------------------

// Where grip line `line` at position `pos` sits in the table.
struct CellAt {
  std::size_t row = 0;
  std::size_t col = 0;
};

struct LineLayout {
  GripAxis axis = GripAxis::rows;
  std::size_t lines = 0;   // number of grip lines
  std::size_t length = 0;  // cells per line

  CellAt cell(std::size_t line, std::size_t pos) const {
    return axis == GripAxis::cols ? CellAt{line, pos} : CellAt{pos, line};
  }
};

LineLayout lay_out_lines(const Rows& table, GripAxis axis) {
  const std::size_t rows = table.size();
  const std::size_t cols = table.empty() ? 0 : table.front().size();
  if (axis == GripAxis::cols) return LineLayout{axis, rows, cols};
  return LineLayout{axis, cols, rows};
}

std::vector<double> read_line(const Rows& table, const LineLayout& layout, std::size_t line) {
  std::vector<double> values(layout.length);
  for (std::size_t i = 0; i < layout.length; ++i) {
    const CellAt at = layout.cell(line, i);
    values[i] = table[at.row][at.col];
  }
  return values;
}

// ---- Findings -------------------------------------------------------------------

void push_finding(std::vector<EtvFinding>& out, const char* kind, std::string message, CellAt at) {
  out.push_back(EtvFinding{kind, std::move(message), at.row, at.col});
}

// NaN compares false, so a NaN cell never drops or jumps.
bool drops(double a, double b, const EtvConfig& config) { return b < a - config.tolerance; }
bool jumps(double a, double b, double limit) { return std::fabs(b - a) > limit; }

double line_cell(const Rows& table, const LineLayout& layout, std::size_t line, std::size_t pos) {
  const CellAt at = layout.cell(line, pos);
  return table[at.row][at.col];
}

// The number of findings the table gives, so that their list is allocated
// once: the same tests as find_grip_steps and find_line_steps, no messages.
std::size_t count_findings(const Rows& table, const LineLayout& layout, const EtvConfig& config) {
  std::size_t count = 0;
  for (std::size_t k = 0; k < layout.lines; ++k) {
    for (std::size_t i = 1; i < layout.length; ++i) {
      const double a = line_cell(table, layout, k, i - 1);
      const double b = line_cell(table, layout, k, i);
      count += static_cast<std::size_t>(drops(a, b, config)) +
               static_cast<std::size_t>(jumps(a, b, config.jump_threshold));
    }
  }
  for (std::size_t k = 1; k < layout.lines; ++k) {
    for (std::size_t i = 0; i < layout.length; ++i) {
      count += jumps(line_cell(table, layout, k - 1, i), line_cell(table, layout, k, i),
                     config.jump_threshold);
    }
  }
  return count;
}

// "backwards" and "jump" findings of one line, position by position.
void find_grip_steps(const std::vector<double>& v, const LineLayout& layout, std::size_t line,
                     const EtvConfig& config, std::vector<EtvFinding>& out) {
  const std::string limit = fmt_num(config.jump_threshold);
  for (std::size_t i = 1; i < v.size(); ++i) {
    const double a = v[i - 1];
    const double b = v[i];
    const CellAt at = layout.cell(line, i);
    if (drops(a, b, config)) {
      push_finding(out, "backwards",
                   fill("Opening drops from {} to {} with more grip", {fmt_num(a), fmt_num(b)}),
                   at);
    }
    if (jumps(a, b, config.jump_threshold)) {
      push_finding(out, "jump",
                   fill("Step of {} along grip (limit {})", {fmt_fixed(b - a, 1), limit}), at);
    }
  }
}

// "jump_rpm" findings between neighbouring lines of the input, position outer.
void find_line_steps(const Rows& table, const LineLayout& layout, double limit,
                     std::vector<EtvFinding>& out) {
  if (layout.lines < 2 || layout.length == 0) return;
  const std::string limit_text = fmt_num(limit);
  for (std::size_t i = 0; i < layout.length; ++i) {
    for (std::size_t k = 1; k < layout.lines; ++k) {
      const double a = line_cell(table, layout, k - 1, i);
      const double b = line_cell(table, layout, k, i);
      if (jumps(a, b, limit)) {
        push_finding(out, "jump_rpm",
                     fill("Step of {} between neighbouring RPM cells (limit {})",
                          {fmt_fixed(b - a, 1), limit_text}),
                     layout.cell(k, i));
      }
    }
  }
}

// ---- Evening out ----------------------------------------------------------------

struct Block {
  double sum = 0.0;
  std::size_t count = 0;

  double mean() const { return sum / static_cast<double>(count); }
};

// The closest non-decreasing line in least squares, with the same total. A
// NaN block compares false both ways, so nothing merges across it.
std::vector<double> fit_non_decreasing(const std::vector<double>& v) {
  std::vector<Block> stack;
  stack.reserve(v.size());
  for (double value : v) {
    stack.push_back(Block{value, 1});
    while (stack.size() >= 2 && stack[stack.size() - 2].mean() > stack.back().mean()) {
      const Block top = stack.back();
      stack.pop_back();
      stack.back().sum += top.sum;
      stack.back().count += top.count;
    }
  }
  std::vector<double> fit;
  fit.reserve(v.size());
  for (const Block& block : stack) fit.insert(fit.end(), block.count, block.mean());
  return fit;
}

double sum_of(const std::vector<double>& values) {
  double sum = 0.0;
  for (double v : values) sum += v;
  return sum;
}

// Rounded half away from zero at `scale`; the whole line rounded down instead
// when that would make its total exceed the input's.
std::vector<double> round_line(const std::vector<double>& fit, const std::vector<double>& v,
                               double scale) {
  std::vector<double> r(fit.size());
  for (std::size_t i = 0; i < fit.size(); ++i) r[i] = std::round(fit[i] * scale) / scale;
  if (sum_of(r) > sum_of(v) + kTotalSlack) {
    for (std::size_t i = 0; i < fit.size(); ++i) {
      r[i] = std::floor(fit[i] * scale + kTotalSlack) / scale;
    }
  }
  return r;
}

void write_line(Rows& table, const LineLayout& layout, std::size_t line,
                const std::vector<double>& v, const std::vector<double>& r) {
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (std::fabs(r[i] - v[i]) > kRewriteEpsilon) {
      const CellAt at = layout.cell(line, i);
      table[at.row][at.col] = r[i];
    }
  }
}

bool is_step(const EtvFinding& finding) { return finding.kind.starts_with("jump"); }

ChangeMeta reason_meta(bool step) {
  ChangeMeta meta;
  meta.etv_reason = step ? "etv_step" : "etv_monotonic";
  return meta;
}

// Sum over count; 0 for a table without cells, NaN when any cell is NaN.
double mean_of(const Rows& table) {
  double sum = 0.0;
  std::size_t count = 0;
  for (const Row& row : table) {
    for (double v : row) sum += v;
    count += row.size();
  }
  return count == 0 ? 0.0 : sum / static_cast<double>(count);
}

}  // namespace

std::optional<EtvConfig> read_etv_config(const Json* value) {
  if (value == nullptr) return std::nullopt;
  const auto fields = record_fields(*value, kEtvKeys);
  if (!fields) return std::nullopt;
  const std::optional<GripAxis> axis = read_grip_axis(*(*fields)[0]);
  const std::optional<double> jump = read_record_number(*(*fields)[1]);
  const std::optional<double> tolerance = read_record_number(*(*fields)[2]);
  if (!axis || !jump || !tolerance) return std::nullopt;
  return EtvConfig{*axis, *jump, *tolerance};
}

EtvResult check_etv_table(const Rows& table, std::uint64_t decimals, const EtvConfig& config) {
  const double scale = std::pow(10.0, static_cast<double>(decimals));
  const LineLayout layout = lay_out_lines(table, config.grip_axis);
  EtvResult result;
  result.proposed = table;
  result.findings.reserve(count_findings(table, layout, config));
  for (std::size_t k = 0; k < layout.lines; ++k) {
    const std::vector<double> v = read_line(table, layout, k);
    find_grip_steps(v, layout, k, config, result.findings);
    write_line(result.proposed, layout, k, v, round_line(fit_non_decreasing(v), v, scale));
  }
  find_line_steps(table, layout, config.jump_threshold, result.findings);
  result.mean_before = mean_of(table);
  result.mean_after = mean_of(result.proposed);
  return result;
}

std::string etv_change_text(const std::vector<EtvFinding>& findings, std::size_t row,
                            std::size_t col) {
  for (const EtvFinding& finding : findings) {
    if (finding.row == row && finding.col == col) return finding.message;
  }
  return kEvenedOut;
}

ChangeMeta etv_change_reason(const std::vector<EtvFinding>& findings, std::size_t row,
                             std::size_t col) {
  bool step = false;
  for (const EtvFinding& finding : findings) {
    const bool here = finding.row == row && finding.col == col;
    step = step || (here && is_step(finding));
  }
  return reason_meta(step);
}

EtvFindingIndex index_etv_findings(const std::vector<EtvFinding>& findings, std::size_t rows,
                                   std::size_t cols) {
  EtvFindingIndex index{&findings, CellLookup(rows, cols), CellLookup(rows, cols)};
  for (std::size_t i = 0; i < findings.size(); ++i) {
    const EtvFinding& finding = findings[i];
    index.first.place(finding.row, finding.col, i);
    if (is_step(finding)) index.first_step.place(finding.row, finding.col, i);
  }
  return index;
}

std::string etv_change_text(const EtvFindingIndex& index, std::size_t row, std::size_t col) {
  const std::optional<std::size_t> first = index.first.find(row, col);
  return first ? (*index.findings)[*first].message : kEvenedOut;
}

ChangeMeta etv_change_reason(const EtvFindingIndex& index, std::size_t row, std::size_t col) {
  return reason_meta(index.first_step.find(row, col).has_value());
}

Json write_etv_finding(const EtvFinding& finding) {
  return Json{{"row", finding.row},
              {"col", finding.col},
              {"kind", finding.kind},
              {"message", finding.message}};
}

void write_etv_findings(CompactWriter& w, const std::vector<EtvFinding>& findings) {
  w.begin_array();
  for (const EtvFinding& finding : findings) {
    w.begin_object();
    w.key("col");
    w.unsigned_integer(finding.col);
    w.key("kind");
    w.string(finding.kind);
    w.key("message");
    w.string(finding.message);
    w.key("row");
    w.unsigned_integer(finding.row);
    w.end_object();
  }
  w.end_array();
}

std::size_t etv_findings_text_size(const std::vector<EtvFinding>& findings) {
  std::size_t bytes = 2;
  for (const EtvFinding& finding : findings) {
    bytes += kFindingBytes + finding.kind.size() + finding.message.size();
  }
  return bytes;
}

}  // namespace gearloom
