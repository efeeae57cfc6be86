// Slot names, slot lookup and the values and decimals an analysis reads.
#include "engine/tables/slot.h"

#include <algorithm>

#include "engine/core/fmt.h"
#include "engine/core/numtext.h"
#include "engine/core/text.h"

namespace gearloom {

// The reserved size is only a hint, with room for both slashes and the one-character "-" used when
// there is no instance. Variant "A" and table "T" without an instance give "A/T/-".
std::string make_slot_name(std::string_view variant, std::string_view table_id,
                           const std::optional<std::string>& instance) {
  std::string name;
  name.reserve(variant.size() + table_id.size() + 4 + (instance ? instance->size() : 1));
  name.append(variant).append("/").append(table_id).append("/");
  name.append(instance ? std::string_view(*instance) : std::string_view("-"));
  return name;
}

Result<const TableSlot*> find_table_slot(const TableMap& tables, std::string_view name) {
  // The map compares with plain std::string keys, so the view has to be turned into a string for
  // the search.
  auto it = tables.find(std::string(name));
  if (it == tables.end()) return make_error(fill("No table pasted for {}", {name}));
  // Points into the map; the slot stays at this address until its entry is erased.
  return &it->second;
}

// Edits replace the whole table, never single cells. The reference lives no longer than the slot,
// or than its `edited` value when that is set.
const Rows& current_table_rows(const TableSlot& slot) {
  return slot.edited ? *slot.edited : slot.pasted.values;
}

Rows current_table_values(const TableSlot& slot) { return current_table_rows(slot); }

std::uint64_t table_decimals_by_name(const std::vector<TableDef>& defs, const TableSlot& slot) {
  std::uint64_t own = slot.pasted.layout.decimals;
  const TableDef* def = find_table_def(defs, slot.table_id);
  if (def == nullptr || !def->value.decimals) return own;
  // A paste with 1 decimal and a profile with 2 gives 2; a paste with 3 keeps 3, so pasted digits
  // are not lost.
  return std::max(own, *def->value.decimals);
}

namespace {

// Since the comma is in this set, "12,5" reads as the two breakpoints 12 and 5.
bool is_axis_separator(char c) {
  return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ',';
}

// A decimal number: sign, digits with at most one point, optional exponent;
// the words for infinity and NaN are not axis values.
std::optional<double> read_axis_value(std::string_view piece) {
  // Any letter but the exponent's is refused before parsing, which rules out "inf" and "nan" while
  // "1e3" passes on.
  for (char c : piece) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letter && c != 'e' && c != 'E') return std::nullopt;
  }
  return parse_plain_number(piece);
}

}  // namespace

Result<std::vector<double>> parse_axis_text(std::string_view text) {
  std::vector<double> values;
  std::size_t at = 0;
  // `at` may equal the size, which substr accepts, giving one last empty piece. Empty text
  // therefore returns an empty list, not an error.
  while (at <= text.size()) {
    std::size_t end = at;
    while (end < text.size() && !is_axis_separator(text[end])) ++end;
    std::string_view piece = trim_ws(text.substr(at, end - at));
    // Neighbouring separators leave empty pieces, which are skipped: "1, 2" gives 1 and 2.
    if (!piece.empty()) {
      std::optional<double> value = read_axis_value(piece);
      if (!value) return make_error("Axis must be numbers separated by tabs, commas or new lines");
      values.push_back(*value);
    }
    at = end + 1;
  }
  return values;
}

const char* paste_layout_label(PasteKind kind) {
  return kind == PasteKind::Labeled ? "Labeled" : "Bare";
}

}  // namespace gearloom
