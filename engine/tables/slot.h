// Table slots: every table the engine works on, held under a slot name
// "{variant}/{table_id}/{instance or -}". A slot is the table exactly as it
// came in (its ParsedTable with the layout it was pasted in), the SHA-256 of
// the text it came from, the axes the analyses use, and once changes have been
// applied, the edited values.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"
#include "engine/core/rows.h"
#include "engine/tables/grid.h"
#include "engine/tables/profile.h"

namespace gearloom {

// Row and column breakpoints and the text naming where they came from.
struct SlotAxes {
  std::vector<double> row;
  std::vector<double> col;
  std::string source;
};

struct TableSlot {
  std::string table_id;
  ParsedTable pasted;
  std::string sha256;  // of the text the slot was built from, as received
  std::optional<std::string> instance;
  std::optional<SlotAxes> axes;
  std::optional<Rows> edited;  // the whole table after applied changes
};

// What the engine remembers of the first accepted paste under a slot name.
struct LearnedShape {
  std::optional<std::vector<double>> row_axis;
  std::optional<std::vector<double>> col_axis;
  std::uint64_t rows = 0;
  std::uint64_t cols = 0;
};

using TableMap = std::map<std::string, TableSlot>;

// "{}/{}/{}" with the instance or "-".
std::string make_slot_name(std::string_view variant, std::string_view table_id,
                           const std::optional<std::string>& instance);

// The slot stored under exactly that name, or "No table pasted for {}".
Result<const TableSlot*> find_table_slot(const TableMap& tables, std::string_view name);

// An independent copy of the slot that an operation computes from.
inline TableSlot snapshot_slot_table(const TableSlot& slot) { return slot; }

// Edited values when present, else the pasted values.
const Rows& current_table_rows(const TableSlot& slot);

// current_table_rows as a copy.
Rows current_table_values(const TableSlot& slot);

// The larger of the paste's decimals and the profile's value decimals for the
// slot's table id; the paste's alone when the profile sets none.
std::uint64_t table_decimals_by_name(const std::vector<TableDef>& defs, const TableSlot& slot);

// Breakpoints as the rider types them: numbers separated by tabs, line
// breaks, spaces or commas (a comma always separates). Values beyond the
// range of a double read as infinities. Fails with "Axis must be numbers
// separated by tabs, commas or new lines".
Result<std::vector<double>> parse_axis_text(std::string_view text);

// "Labeled" or "Bare".
const char* paste_layout_label(PasteKind kind);

}  // namespace gearloom
