// JSON writers of table rows, paste layouts and the table view.
#include "engine/tables/views.h"

#include <cmath>
#include <string>

namespace gearloom {

namespace {

// JSON has no form for NaN or infinity. This is how a recorded cell that was not shown, held as
// NaN, ends up as null.
Json finite_or_null(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

Json texts_to_json(const std::vector<std::string>& texts) {
  // Started as an array because a default Json is null: an empty list must come out as [] rather
  // than null.
  Json out = Json::array();
  for (const std::string& text : texts) out.push_back(text);
  return out;
}

// Null means there is no list at all, while a list that exists but is empty gives [].
Json optional_texts_to_json(const std::optional<std::vector<std::string>>& texts) {
  return texts ? texts_to_json(*texts) : Json(nullptr);
}

// Goes through a string because a bare char would be stored as a number; a TAB would come out as
// 9.
Json one_char_text(char c) { return Json(std::string(1, c)); }

}  // namespace

// Non-finite values are replaced, not dropped, so each index still matches its column or
// breakpoint: {1.5, NaN} gives [1.5, null].
Json floats_to_json(const std::vector<double>& values) {
  Json out = Json::array();
  for (double value : values) out.push_back(finite_or_null(value));
  return out;
}

Json table_rows_to_json(const Rows& rows) {
  Json out = Json::array();
  for (const Row& row : rows) out.push_back(floats_to_json(row));
  return out;
}

void put_opt_u64(Json& object, std::string_view key, const std::optional<std::uint64_t>& value) {
  // The key is written even when there is no value, so a reader finds null instead of a missing
  // member.
  object[std::string(key)] = value ? Json(*value) : Json(nullptr);
}

Json paste_layout_to_json(const PasteLayout& layout) {
  Json raw = Json::array();
  for (const auto& row : layout.raw) raw.push_back(texts_to_json(row));
  Json trailing = Json::array();
  for (bool flag : layout.trailing_delim) trailing.push_back(flag);

  Json out = Json::object();
  out["kind"] = paste_layout_label(layout.kind);
  out["delimiter"] = one_char_text(layout.delimiter);
  out["line_ending"] = layout.line_ending == LineEnding::CrLf ? "CrLf" : "Lf";
  out["trailing_newline"] = layout.trailing_newline;
  out["decimal_comma"] = layout.decimal_comma;
  out["decimals"] = layout.decimals;
  out["raw"] = std::move(raw);
  // Both header lists are null when the layout holds none, as are `corner` and `thousands` below.
  out["header_row"] = optional_texts_to_json(layout.header_row);
  out["header_col"] = optional_texts_to_json(layout.header_col);
  out["corner"] = layout.corner ? Json(*layout.corner) : Json(nullptr);
  out["thousands"] = layout.thousands ? one_char_text(*layout.thousands) : Json(nullptr);
  out["bom"] = layout.bom;
  out["trailing_delim"] = std::move(trailing);
  out["leading_blank_lines"] = layout.leading_blank_lines;
  out["trailing_blank_lines"] = layout.trailing_blank_lines;
  return out;
}

Json table_view_to_json(std::string_view slot_name, const TableSlot& slot,
                        const EcuProfile& profile) {
  Json out = Json::object();
  out["slot"] = std::string(slot_name);
  out["table_id"] = slot.table_id;
  // The pasted values stay here even after edits; the edited table goes under `approved`, which is
  // null until there is one.
  out["values"] = table_rows_to_json(slot.pasted.values);
  out["approved"] = slot.edited ? table_rows_to_json(*slot.edited) : Json(nullptr);
  if (slot.axes) {
    out["axes"] = Json{{"row", floats_to_json(slot.axes->row)},
                       {"col", floats_to_json(slot.axes->col)},
                       {"source", slot.axes->source}};
  } else {
    out["axes"] = nullptr;
  }
  // The larger of the paste's and the profile's decimals, so it can exceed the `decimals` that
  // paste_layout_to_json writes for the same slot.
  out["decimals"] = table_decimals_by_name(profile.tables, slot);
  const TableDef* def = find_table_def(profile.tables, slot.table_id);
  // Null when the profile has no definition for this table id; the rest of the view is still
  // filled in.
  out["def"] = def ? table_def_to_json(*def) : Json(nullptr);
  // Just the label of the layout kind; the full layout has its own writer above.
  out["layout"] = paste_layout_label(slot.pasted.layout.kind);
  return out;
}

}  // namespace gearloom
