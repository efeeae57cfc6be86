// Table and profile operations: "table.paste" parses the rider's paste,
// checks it against the profile and stores it in its slot; "table.get" and
// "profile.get" answer what the page draws. Every check runs before the
// state changes, so a refused or failed paste leaves the state as it was.
#include <cmath>
#include <variant>

#include "engine/core/args.h"
#include "engine/core/fmt.h"
#include "engine/core/sha256.h"
#include "engine/ops/api.h"
#include "engine/tables/grid_write.h"
#include "engine/tables/paste_check.h"
#include "engine/tables/views.h"

namespace gearloom {

namespace {

// The paste's own axes count only when it carries both. With just a row axis or just a column
// axis, that one is set aside and both are looked up for the table, the variant and the pasted
// size. The answer may be empty, and the slot is then stored without axes. It reads the parsed
// table, so op_table_paste must call it before moving that table into the slot.
std::optional<SlotAxes> axes_for_paste(const EngineState& state, std::string_view table_id,
                                       const ParsedTable& parsed) {
  if (parsed.row_axis && parsed.col_axis) {
    return SlotAxes{*parsed.row_axis, *parsed.col_axis, "paste"};
  }
  return resolve_axes_from(state.profile, table_id, state.variant, parsed.rows, parsed.cols);
}

constexpr const char* kCopyOutInstructions =
    "In WRT open the same table, click the Values tab, select the top-left cell, press Ctrl+V, "
    "then save and flash in WRT.";

// Chooses the copy-out path: a single NaN or infinite cell anywhere sends the table to
// copy_out_partial. A table without rows counts as finite.
bool all_finite(const Rows& values) {
  for (const Row& row : values) {
    for (double v : row) {
      if (!std::isfinite(v)) return false;
    }
  }
  return true;
}

std::string self_check_failed(const PasteError& error) {
  return "Output self-check failed: " + paste_error_text(error);
}

// The whole table in its pasted layout.
Result<Json> copy_out_full(const TableSlot& slot, const Rows& values, std::uint64_t decimals) {
  auto written = format_paste_grid(slot.pasted, values, decimals);
  if (const PasteError* error = std::get_if<PasteError>(&written)) {
    return make_error(paste_error_text(*error));
  }
  std::string& text = std::get<std::string>(written);
  // Read back under the paste's own separators: detected afresh, a decimal
  // comma table whose long integer was changed would read as grouped.
  const PasteFormat format = paste_format_of(slot.pasted.layout);
  if (std::optional<PasteError> error = verify_paste_output(text, values, decimals, format)) {
    return make_error(self_check_failed(*error));
  }
  // Compared by value, so a slot that was edited and then set back to its pasted numbers reports
  // unchanged.
  const bool unchanged = !slot.edited || tables_equal(*slot.edited, slot.pasted.values);
  Json out = Json::object();
  // The slot's digest was taken from the raw pasted text, so this is true only when the written
  // text matches it byte for byte; equal numbers in another notation give false. A slot filled by
  // load_recorded_table holds the recorded document's digest instead. The hash must be taken
  // before the text is moved into the reply below.
  out["byte_identical_to_paste"] = sha256_hex(text) == slot.sha256;
  out["instructions"] = kCopyOutInstructions;
  out["text"] = std::move(text);
  out["unchanged"] = unchanged;
  return out;
}

// The readable rows below the unreadable top rows of a recorded table.
Result<Json> copy_out_partial(const TableSlot& slot, const Rows& values, std::uint64_t decimals) {
  // Gives either the index of the first row to write or the message that refuses the copy.
  auto readable = require_readable_row(values);
  if (const std::string* message = std::get_if<std::string>(&readable)) {
    return make_error(*message);
  }
  const std::size_t first = std::get<std::size_t>(readable);
  // Checked up front because format_recorded_rows returns plain text and has no way to report a
  // bad decimal count.
  if (std::optional<std::string> problem = check_decimals_writable(decimals)) {
    return make_error(*problem);
  }
  const PasteLayout& layout = slot.pasted.layout;
  std::string text =
      format_recorded_rows(values, first, decimals, layout.delimiter, layout.line_ending);
  // The text holds only the rows from `first` on, so it is verified against those. With 16 rows
  // and first = 2, rest has 14 rows; comparing with the full table would fail on the row count.
  const Rows rest(values.begin() + static_cast<std::ptrdiff_t>(first), values.end());
  // Written with a decimal point and no groups, between the paste's delimiters.
  const PasteFormat format{layout.delimiter, std::nullopt, false};
  if (std::optional<PasteError> error = verify_paste_output(text, rest, decimals, format)) {
    return make_error(self_check_failed(*error));
  }
  // `first` counts from zero while the rider counts from one. With first = 2 and no axes the label
  // is "row 3, column 1", and the instructions say that the top 2 rows are left out.
  const std::string label = slot.axes ? format_axis_label_at(first, *slot.axes)
                                      : fill("row {}, column 1", {fmt_uint(first + 1)});
  Json out = Json::object();
  out["byte_identical_to_paste"] = false;
  out["first_row"] = first;
  out["instructions"] = fill(
      "Partial table: the top {} row(s) were unreadable in the recording and are left out. In WRT "
      "open the same table, click the Values tab, select the cell at {} (row {}, first column), "
      "press Ctrl+V, check the top row was not touched, then save and flash in WRT.",
      {fmt_uint(first), label, fmt_uint(first + 1)});
  out["partial"] = true;
  out["skipped_rows"] = first;
  out["text"] = std::move(text);
  // Unlike the full copy, the presence of edited rows alone counts as a change here; the values
  // are not compared.
  out["unchanged"] = !slot.edited.has_value();
  return out;
}

}  // namespace

// Fetches the slot's current values and writes them in full or in part, depending on whether every
// cell is finite. The state changes only after a copy has been written and has passed its
// read-back, when the output is logged. A failed copy therefore leaves no entry, while repeating a
// successful one adds another.
EngineReply op_table_copy_out(EngineState& state, const Json& args) {
  Result<std::string> name = read_text_arg(args, "slot");
  if (!name) return EngineReply::fail(name.error());
  Result<const TableSlot*> found = find_table_slot(state.tables, name.value());
  if (!found) return EngineReply::fail(found.error());
  const TableSlot& slot = *found.value();
  const Rows values = current_table_values(slot);
  const std::uint64_t decimals = table_decimals_by_name(state.profile.tables, slot);
  Result<Json> reply = all_finite(values) ? copy_out_full(slot, values, decimals)
                                          : copy_out_partial(slot, values, decimals);
  if (!reply) return EngineReply::fail(reply.error());
  // This refers to the string inside the reply, so the output entry must be made before the reply
  // is moved out below.
  const std::string& text = reply.value()["text"].get_ref<const std::string&>();
  state.outputs.push_back({"out:" + name.value(), sha256_hex(text), text.size()});
  return EngineReply::of(std::move(reply).value());
}

// There are two ways to be turned down. Text that cannot be parsed fails the operation with the
// parser's message. Text that parses but does not pass the profile check gives a normal reply with
// "accepted" false, the check's findings and the size, but no "slot" or "layout". Neither stores
// anything.
EngineReply op_table_paste(EngineState& state, const Json& args) {
  Result<std::string> table_id = read_text_arg(args, "table_id");
  if (!table_id) return EngineReply::fail(table_id.error());
  std::optional<std::string> instance = read_optional_text_arg(args, "instance");
  Result<std::string> text = read_text_arg(args, "text");
  if (!text) return EngineReply::fail(text.error());

  PasteParse parse = parse_pasted_table(text.value());
  if (const PasteError* error = std::get_if<PasteError>(&parse)) {
    return EngineReply::fail(paste_error_text(*error));
  }
  ParsedTable& parsed = std::get<ParsedTable>(parse);

  PasteCheck check = check_paste_against_profile(state.profile, state.learned_axes, state.variant,
                                                 table_id.value(), instance, parsed);
  Json reply = Json::object();
  reply["accepted"] = check.result.accepted;
  reply["check"] = paste_result_to_json(check.result);
  reply["rows"] = parsed.rows;
  reply["cols"] = parsed.cols;
  if (!check.result.accepted) return EngineReply::of(std::move(reply));

  std::string slot_name = make_slot_name(state.variant, table_id.value(), instance);
  reply["slot"] = slot_name;
  // Layout, size and axes are all read from the parsed table before it is moved into the slot.
  reply["layout"] = paste_layout_to_json(parsed.layout);

  // A fresh slot has no edited rows, and it later replaces the whole stored slot, so pasting again
  // into the same slot discards its earlier edits.
  TableSlot slot;
  slot.table_id = table_id.value();
  slot.axes = axes_for_paste(state, table_id.value(), parsed);
  slot.sha256 = sha256_hex(text.value());
  slot.instance = instance;
  slot.pasted = std::move(parsed);

  // Everything is checked; now the state changes.
  drop_slot_approvals(state, slot_name);
  // Only the first ignition table to reach a slot sets its base. If a cell is 30 in the first
  // paste and 32 in the next, the base keeps 30. The rows are cloned because the slot keeps its
  // own copy and is moved away below.
  if (find_profile_table_kind(state.profile.tables, slot.table_id) == TableKind::ignition &&
      !state.ignition_base.contains(slot_name)) {
    state.ignition_base.emplace(slot_name, clone_value_rows(slot.pasted.values));
  }
  if (check.learn) state.learned_axes.emplace(slot_name, std::move(*check.learn));
  state.tables.insert_or_assign(slot_name, std::move(slot));
  return EngineReply::of(std::move(reply));
}

namespace {

// Example: 1000, 1500, 1500 is refused at the last pair, since 1500 is not above 1500. An empty
// list passes; the caller's size check deals with the length.
bool strictly_increasing(const std::vector<double>& values) {
  for (std::size_t i = 1; i < values.size(); ++i) {
    // Written as "not greater" rather than "less or equal" so that a NaN on either side also
    // fails, because every comparison with NaN is false.
    if (!(values[i] > values[i - 1])) return false;
  }
  // A single value has no pair for the loop to compare, so a lone NaN has to be caught here.
  return values.empty() || !std::isnan(values[0]);
}

}  // namespace

// Arguments are read and parsed row first, then column, and the first problem is the one reported.
// The slot is changed only in the last step, so a failure at any check keeps the axes it had.
EngineReply op_table_set_axes(EngineState& state, const Json& args) {
  Result<std::string> name = read_text_arg(args, "slot");
  if (!name) return EngineReply::fail(name.error());
  Result<std::string> row_text = read_text_arg(args, "row");
  if (!row_text) return EngineReply::fail(row_text.error());
  Result<std::vector<double>> row = parse_axis_text(row_text.value());
  if (!row) return EngineReply::fail(row.error());
  Result<std::string> col_text = read_text_arg(args, "col");
  if (!col_text) return EngineReply::fail(col_text.error());
  Result<std::vector<double>> col = parse_axis_text(col_text.value());
  if (!col) return EngineReply::fail(col.error());
  std::string source = read_optional_text_arg(args, "source").value_or("user");

  auto slot = state.tables.find(name.value());
  if (slot == state.tables.end()) return EngineReply::fail("No such table");
  const ParsedTable& pasted = slot->second.pasted;
  // The sizes must match the pasted grid exactly: a grid of 3 rows and 4 columns needs 3 row
  // values and 4 column values.
  if (row.value().size() != pasted.rows || col.value().size() != pasted.cols) {
    return EngineReply::fail(fill("Axes must be {} row values and {} column values (got {} and {})",
                                  {fmt_uint(pasted.rows), fmt_uint(pasted.cols),
                                   fmt_uint(row.value().size()), fmt_uint(col.value().size())}));
  }
  if (!strictly_increasing(row.value()) || !strictly_increasing(col.value())) {
    return EngineReply::fail("Axis values must be strictly increasing");
  }
  // Replaces whatever axes the slot had, including those that came with the paste; the source text
  // travels with them.
  slot->second.axes = SlotAxes{std::move(row).value(), std::move(col).value(), std::move(source)};
  return EngineReply::of(Json{{"ok", true}});
}

EngineReply op_table_get(EngineState& state, const Json& args) {
  Result<std::string> name = read_text_arg(args, "slot");
  if (!name) return EngineReply::fail(name.error());
  Result<const TableSlot*> slot = find_table_slot(state.tables, name.value());
  if (!slot) return EngineReply::fail(slot.error());
  return EngineReply::of(table_view_to_json(name.value(), *slot.value(), state.profile));
}

EngineReply op_profile_get(EngineState& state, const Json& /*args*/) {
  return EngineReply::of(profile_to_json(state.profile));
}

}  // namespace gearloom
