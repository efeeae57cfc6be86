// Every walk stops once the list is full, so a long list of findings costs
// no more than the 200 flags it can give.
#include "engine/ops/tune_flags.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "engine/core/fmt.h"
#include "engine/ops/tune_count.h"

namespace gearloom {

namespace {

// Turns stored findings and fuel-run notes into advisory flags on one shared list that the caller
// passes from call to call. Each append function walks its findings in order, builds a flag
// without an id and hands it to push_flag, which numbers it and enforces the cap. Since the list
// fills from the front, the order of the calls decides which flags are kept when there are too
// many.
struct NotePass {
  std::string_view prefix;
  std::string_view kind;
};

// The order of the passes matters near the cap, where the last kind is lost first. A cell whose
// notes match two prefixes gets a flag from each pass.
constexpr std::array<NotePass, 3> kNotePasses = {{
    {"clamped", "limit_clamped"},
    {"leaning blocked", "lean_above_load"},
    {"only ", "low_samples"},
}};

bool is_full(const std::vector<FlagOut>& flags) { return flags.size() >= kMaxFlags; }

// The cell at (row, col), or none when the table has no such cell.
std::optional<double> cell_at(const Rows& rows, std::uint64_t row, std::uint64_t col) {
  // The row is tested before its length is read, and each row is measured by itself, so rows of
  // unequal length are handled.
  if (row >= rows.size() || col >= rows[row].size()) return std::nullopt;
  return rows[row][col];
}

FlagOut cell_flag(std::string_view kind, const std::string& table_id, std::uint64_t row,
                  std::uint64_t col, double value, Unit unit) {
  FlagOut flag;
  flag.kind = std::string(kind);
  flag.table_id = table_id;
  flag.row = to_document_count(row);
  flag.col = to_document_count(col);
  flag.value = value;
  flag.unit = unit;
  flag.advisory = true;
  return flag;
}

bool has_note(const FuelCell& cell, std::string_view prefix) {
  for (const std::string& note : cell.flags) {
    if (note.starts_with(prefix)) return true;
  }
  return false;
}

void append_note_pass(const FuelResult& result, const Rows& values, const NotePass& pass,
                      const std::string& table_id, std::vector<FlagOut>& flags) {
  for (std::size_t r = 0; r < result.cells.size(); ++r) {
    const std::vector<FuelCell>& row = result.cells[r];
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (is_full(flags)) return;
      // A cell without an error percentage is passed over even if it carries a matching note.
      if (!row[c].error_pct || !has_note(row[c], pass.prefix)) continue;
      const std::optional<double> value = cell_at(values, r, c);
      if (!value) continue;
      push_flag(flags, cell_flag(pass.kind, table_id, r, c, *value, Unit::raw));
    }
  }
}

}  // namespace

void push_flag(std::vector<FlagOut>& flags, FlagOut flag) {
  if (is_full(flags)) return;
  // The number comes from the length of the list, so after three flags the next is "f4", and
  // skipped findings leave no gaps.
  flag.id = "f" + fmt_uint(flags.size() + 1);
  flags.push_back(std::move(flag));
}

void append_ignition_flags(const std::vector<IgnitionFinding>& findings,
                           const std::string& table_id, std::vector<FlagOut>& flags) {
  for (const IgnitionFinding& finding : findings) {
    if (is_full(flags)) return;
    // The value comes from the finding itself, not from a table, so no cell lookup can rule this
    // flag out.
    FlagOut flag =
        cell_flag("ignition_outlier", table_id, finding.row, finding.col, finding.value, Unit::deg);
    flag.neighbor_min = finding.neighbor_min;
    flag.neighbor_max = finding.neighbor_max;
    if (finding.suggestion) {
      flag.suggested = *finding.suggestion;
      // Signed from the present value to the suggestion: 24 with a suggestion of 20 gives -4.
      flag.suggested_delta = *finding.suggestion - finding.value;
    }
    push_flag(flags, std::move(flag));
  }
}

void append_etv_flags(const std::vector<EtvFinding>& findings, const TableSlot& slot,
                      const std::string& table_id, std::vector<FlagOut>& flags) {
  const Rows& values = current_table_rows(slot);
  for (const EtvFinding& finding : findings) {
    if (is_full(flags)) return;
    const std::optional<double> value = cell_at(values, finding.row, finding.col);
    if (!value) continue;
    // Every kind other than "backwards" is reported as a jump, so a new kind of finding would need
    // its own case here.
    const std::string_view kind = finding.kind == "backwards" ? "etv_backwards" : "etv_jump";
    push_flag(flags, cell_flag(kind, table_id, finding.row, finding.col, *value, Unit::pct));
  }
}

void append_fuel_run_flags(const FuelResult& result, const TableSlot& slot,
                           const std::string& table_id, std::vector<FlagOut>& flags) {
  for (const NotePass& pass : kNotePasses) {
    // Once the list is full, the remaining passes return at the first cell they meet.
    append_note_pass(result, slot.pasted.values, pass, table_id, flags);
  }
}

}  // namespace gearloom
