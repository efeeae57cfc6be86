// Loading a recorded reference table into its slot of the engine state.
#include "engine/ops/recorded_load.h"

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/core/fmt.h"
#include "engine/tables/approval.h"
#include "engine/tables/profile.h"
#include "engine/tables/slot.h"

namespace gearloom {

namespace {

SlotAxes axes_of(const RecordedTable& table) {
  return {table.row_axis.values, table.col_axis.values,
          fill("WRT recording: RPM {}; TPS {}", {table.row_axis.source, table.col_axis.source})};
}

// The breakpoint at `index`, null when the axis is too short.
Json breakpoint_at(const std::vector<double>& axis, std::size_t index) {
  return index < axis.size() ? Json(axis[index]) : Json(nullptr);
}

// Positions count from zero and index the axes directly. With a row axis of 1000, 1500, 2000, a
// cell in row 2 gets rpm 2000, and one in row 3 gets null.
Json unreadable_to_json(const std::vector<CellPos>& cells, const RecordedTable& table) {
  Json list = Json::array();
  for (const CellPos& cell : cells) {
    Json entry = Json::object();
    entry["col"] = cell.col;
    entry["row"] = cell.row;
    entry["rpm"] = breakpoint_at(table.row_axis.values, cell.row);
    entry["tps"] = breakpoint_at(table.col_axis.values, cell.col);
    list.push_back(std::move(entry));
  }
  return list;
}

Json load_reply(const RecordedTable& table, const std::string& slot_name,
                const std::vector<CellPos>& unreadable) {
  Json reply = Json::object();
  reply["accepted"] = true;
  // The width is taken from the first row; a table with no rows reports 0 columns.
  reply["cols"] = table.values.empty() ? 0 : table.values.front().size();
  reply["counts"] = table.counts;
  reply["offset_note"] = table.offset_note;
  reply["rows"] = table.values.size();
  reply["slot"] = slot_name;
  reply["source"] = table.source;
  reply["unreadable"] = unreadable_to_json(unreadable, table);
  reply["unreadable_note"] = table.unreadable_note;
  return reply;
}

}  // namespace

// Looks for the recorded table first, then its profile definition, then compares the variant, so
// the message names the first obstacle. All failures return before the state is touched.
Result<Json> load_recorded_table(EngineState& state, const RecordedDocument& document,
                                 std::string_view table_id) {
  const RecordedTable* table = find_recorded_table(document.tables, table_id);
  if (table == nullptr) {
    return make_error(fill("No recorded values for '{}'", {table_id}));
  }
  const TableDef* def = find_table_def(state.profile.tables, table_id);
  if (def == nullptr) {
    return make_error(fill("{} is reference only: {}", {table->wrt_name, table->offset_note}));
  }
  // Past this check both variants are equal, so a slot name built from the state's variant also
  // fits the recording.
  if (state.variant != table->variant) {
    return make_error(fill(
        "The recorded {} is from ECU variant {}; set the ECU variant to {} first (current: {})",
        {table->wrt_name, table->variant, table->variant, state.variant}));
  }
  // Turning the recording into a parsed paste gives the slot the same shape as a pasted one, so
  // table.get and the copy-out can work from it, layout included.
  auto rendered = render_recorded_as_paste(*table);
  if (const std::string* message = std::get_if<std::string>(&rendered)) {
    return make_error(*message);
  }

  const std::string slot_name = make_slot_name(state.variant, table->table_id, table->instance);
  const std::vector<CellPos> unreadable = list_empty_cells(table->values);
  TableSlot slot;
  slot.table_id = table->table_id;
  slot.instance = table->instance;
  slot.pasted = std::move(std::get<ParsedTable>(rendered));
  // The digest of the whole recorded document, not of the rendered text.
  slot.sha256 = document.sha256;
  slot.axes = axes_of(*table);
  // Built before the slot is moved into the state, from the recording itself.
  Json reply = load_reply(*table, slot_name, unreadable);

  // Everything is checked; now the state changes.
  drop_slot_approvals(state, slot_name);
  // The same rule as for a paste: whichever reaches the slot first, paste or recording, sets the
  // ignition base, and later loads leave it alone.
  if (def->kind == TableKind::ignition && !state.ignition_base.contains(slot_name)) {
    state.ignition_base.emplace(slot_name, clone_value_rows(slot.pasted.values));
  }
  state.tables.insert_or_assign(slot_name, std::move(slot));
  return reply;
}

}  // namespace gearloom
