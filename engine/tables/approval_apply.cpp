// Cell, kind, range and table rules of approval apply.
#include "engine/tables/approval_apply.h"

#include <cmath>
#include <limits>
#include <string>

#include "engine/core/fmt.h"

namespace gearloom {

namespace {

// Decides whether the accepted changes of a set may go into a table, and returns either the new
// table or the list of refusals. check_cells_to_apply sends each accepted change through the cell
// check, the fuel or ignition rule and the range check while filling a working copy, which
// check_table then judges as a whole. A single refusal means no table is returned, so a set is
// applied entirely or not at all. The current table is only read.
constexpr double kFuelCapPct = 8.0;
constexpr double kAdvanceStepDeg = 0.5;
// Measured from the pinned base, while the step cap is measured from the current cell. With a base
// of 30 and a current value of 31.5, 32.0 passes both; a later pass to 32.5 keeps within the step
// but breaks the total.
constexpr double kAdvanceTotalDeg = 2.0;

bool cell_exists(const Rows& table, std::uint64_t row, std::uint64_t col) {
  // The row is tested first because table[row] is read in the second half. Rows may differ in
  // length, so the column is checked against its own row.
  return row < table.size() && col < table[row].size();
}

// Whether a readable cell no longer holds the value the change was made from.
bool cell_changed(double current, const CellChange& change) {
  return std::fabs(current - change.old) > 1e-9;
}

// The first failing cell check, or none.
std::optional<std::string> check_cell(const Rows& current, const CellChange& change) {
  // The order of these checks matters: bounds before indexing, and finiteness before cell_changed,
  // since a comparison with NaN is false and would pass as unchanged.
  if (!cell_exists(current, change.row, change.col)) return "Cell is outside the table";
  const double c = current[change.row][change.col];
  if (!std::isfinite(c)) {
    return "Cell was unreadable in the WRT recording; paste the table from WRT to change it";
  }
  if (cell_changed(c, change)) {
    return "Table changed since the suggestion was made; re-run the analysis";
  }
  // Has to be caught here, because the later comparisons are false for NaN and would let it
  // through.
  if (!std::isfinite(change.proposed)) return "Not a number";
  return std::nullopt;
}

std::optional<std::string> check_fuel(double c, double p, const ApplyLimits& limits) {
  // A current value of about zero gives no percentage to measure, and the division below would be
  // meaningless.
  if (!(std::fabs(c) > 1e-9)) return std::nullopt;
  // The caller can tighten the cap but not loosen it: a limit of 5 gives 5, a limit of 12 gives 8.
  const double cap = std::min(limits.max_fuel_pct, kFuelCapPct);
  // From 50 to 53 is +6% and from 50 to 45 is -10%. The size is compared without its sign, so cuts
  // are capped like increases.
  const double r = (p / c - 1.0) * 100.0;
  if (std::fabs(r) > cap + 1e-6) {
    return fill("Refused: {}% exceeds the {}% per-pass cap",
                {fmt_fixed(r, 2), fmt_num(limits.max_fuel_pct)});
  }
  return std::nullopt;
}

// The pinned base value of the cell; a non-finite base cell counts as none,
// so an unreadable base never switches the total-advance cap off.
std::optional<double> base_value(const ApplyLimits& limits, std::uint64_t row, std::uint64_t col) {
  if (!limits.pinned_base || !cell_exists(*limits.pinned_base, row, col)) return std::nullopt;
  const double b = (*limits.pinned_base)[row][col];
  if (!std::isfinite(b)) return std::nullopt;
  return b;
}

std::optional<std::string> check_ignition(double c, const CellChange& change,
                                          const ApprovalSet& set, const ApplyLimits& limits) {
  const double p = change.proposed;
  // Lowering or keeping the timing needs no evidence; the rules below apply only to an advance.
  if (!(p > c + 1e-9)) return std::nullopt;
  // The source of the set is tested, not that of the change, and the change must also carry meta
  // with an ign_source.
  const bool eligible = set.source == ChangeSource::ignition_advance && change.meta &&
                        change.meta->ign_source.has_value();
  if (!eligible) {
    return fill(
        "Refused: {} would advance timing from {} and did not come from the capped M4 ignition "
        "analysis",
        {fmt_num(p), fmt_num(c)});
  }
  if (p - c > kAdvanceStepDeg + 1e-9) {
    return fill("Refused: +{}\u00B0 exceeds the {}\u00B0 per-pass advance cap",
                {fmt_fixed(p - c, 2), fmt_num(kAdvanceStepDeg)});
  }
  std::optional<double> b = base_value(limits, change.row, change.col);
  // Without a readable base the total cap cannot be measured, so the advance is refused and not
  // waved through.
  if (!b) return "Refused: no pinned base ignition map to measure the +2\u00B0 total cap against";
  if (p > *b + kAdvanceTotalDeg + 1e-9) {
    return fill("Refused: {} is more than {}\u00B0 above the base map value {}",
                {fmt_num(p), fmt_num(kAdvanceTotalDeg), fmt_num(*b)});
  }
  return std::nullopt;
}

// Adds to the list directly, so a cell can be refused both by its kind rule and by its range. A
// value equal to a bound passes, and an unset bound is not checked.
void check_range(double p, const ApplyLimits& limits, const CellChange& change,
                 std::vector<CellMessage>& refusals) {
  if (limits.sane_min && *limits.sane_min > p) {
    push_cell_refusal(refusals,
                      {change.row, change.col,
                       fill("Refused: {} is below {}", {fmt_num(p), fmt_num(*limits.sane_min)})});
  }
  if (limits.sane_max && p > *limits.sane_max) {
    push_cell_refusal(refusals,
                      {change.row, change.col,
                       fill("Refused: {} is above {}", {fmt_num(p), fmt_num(*limits.sane_max)})});
  }
}

double sum_cells(const Rows& table) {
  // Negative zero is the true neutral start for a sum: -0.0 + x gives x for -0.0 as well.
  double sum = -0.0;
  for (const Row& row : table) {
    for (double v : row) sum += v;
  }
  return sum;
}

// The largest cell, NaN skipped; -inf when there is none.
double max_cell(const Rows& table) {
  double m = -std::numeric_limits<double>::infinity();
  for (const Row& row : table) {
    for (double v : row) {
      if (!std::isnan(v) && v > m) m = v;
    }
  }
  return m;
}

std::optional<std::string> check_table(const Rows& current, const Rows& working,
                                       const ApprovalSet& set, const ApplyLimits& limits) {
  // Only the total counts here: raising one cell by 2 and lowering another by 2 passes, while a
  // net rise above 1e-6 is refused.
  if (set.kind == TableKind::etv) {
    const double s0 = sum_cells(current);
    const double s1 = sum_cells(working);
    if (s1 > s0 + 1e-6) {
      return fill("Refused: overall throttle opening would rise ({} -> {})",
                  {fmt_fixed(s0, 3), fmt_fixed(s1, 3)});
    }
  } else if (set.kind == TableKind::ignition) {
    // An ignition-advance set is held to the highest value of the pinned base, so earlier passes
    // cannot raise the bar for later ones. Other ignition sets are compared with the current
    // table.
    const bool against_base =
        limits.pinned_base.has_value() && set.source == ChangeSource::ignition_advance;
    const Rows& reference = against_base ? *limits.pinned_base : current;
    double m0 = -std::numeric_limits<double>::infinity();
    for (const Row& row : reference) {
      for (double v : row) {
        if (std::isfinite(v) && v > m0) m0 = v;
      }
    }
    if (!reference.empty()) m0 += 1e-9;
    if (max_cell(working) > m0) return "Refused: table maximum timing would rise";
  }
  return std::nullopt;
}

}  // namespace

std::variant<Rows, std::vector<CellMessage>> check_cells_to_apply(const Rows& current,
                                                                  const ApprovalSet& set,
                                                                  const ApplyLimits& limits) {
  Rows working = current;
  std::vector<CellMessage> refusals;
  for (const CellChange& change : set.changes) {
    // Pending and rejected changes are passed over without any check.
    if (change.status != ApprovalStatus::accepted) continue;
    if (std::optional<std::string> problem = check_cell(current, change)) {
      push_cell_refusal(refusals, {change.row, change.col, std::move(*problem)});
      // The lines below index the current cell, which is only valid once check_cell has passed.
      continue;
    }
    const double c = current[change.row][change.col];
    std::optional<std::string> kind_problem;
    if (set.kind == TableKind::fuel) kind_problem = check_fuel(c, change.proposed, limits);
    if (set.kind == TableKind::ignition) kind_problem = check_ignition(c, change, set, limits);
    if (kind_problem)
      push_cell_refusal(refusals, {change.row, change.col, std::move(*kind_problem)});
    check_range(change.proposed, limits, change, refusals);
    // Written even when a kind or range rule refused the cell, so the table check sees the full
    // proposal and its refusal can be reported in the same run. If two changes name the same cell,
    // each is checked against current and the later one stays.
    working[change.row][change.col] = change.proposed;
  }
  if (std::optional<std::string> problem = check_table(current, working, set, limits)) {
    push_cell_refusal(refusals, {0, 0, std::move(*problem)});
  }
  if (!refusals.empty()) return refusals;
  return working;
}

// Counts accepted changes whose cell has moved on since the suggestion. Missing and unreadable
// cells are left out, although check_cell refuses them, so a count of 0 does not mean that the set
// will apply.
std::uint64_t count_changed_since(const Rows& current, const ApprovalSet& set) {
  std::uint64_t changed = 0;
  for (const CellChange& change : set.changes) {
    if (change.status != ApprovalStatus::accepted) continue;
    if (!cell_exists(current, change.row, change.col)) continue;
    const double c = current[change.row][change.col];
    if (std::isfinite(c) && cell_changed(c, change)) ++changed;
  }
  return changed;
}

}  // namespace gearloom
