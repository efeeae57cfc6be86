// Table and profile operations: "table.paste" parses the rider's paste,
// checks it against the profile and stores it in its slot; "table.get" and
// "profile.get" answer what the page draws. Every check runs before the
// state changes, so a refused or failed paste leaves the state as it was.
#include <variant>

#include "engine/api.h"
#include "engine/args.h"
#include "engine/paste_check.h"
#include "engine/sha256.h"
#include "engine/views.h"

namespace gearloom {

namespace {

// The paste's own axes count only when it carries both. With just one, that axis is ignored and
// the pair is resolved from the profile by table id, variant and the parsed size, which may yield
// none.
std::optional<SlotAxes> axes_for_paste(const EngineState& state, std::string_view table_id,
                                       const ParsedTable& parsed) {
  if (parsed.row_axis && parsed.col_axis) {
    return SlotAxes{*parsed.row_axis, *parsed.col_axis, "paste"};
  }
  return resolve_axes_from(state.profile, table_id, state.variant, parsed.rows, parsed.cols);
}

// A table id the profile does not define counts as not ignition, so its paste records no base in
// op_table_paste.
bool is_ignition_table(const EcuProfile& profile, std::string_view table_id) {
  const TableDef* def = find_table_def(profile.tables, table_id);
  return def != nullptr && def->kind == TableKind::ignition;
}

}  // namespace

// The table id and text are required, while an "instance" that is not text reads as none rather
// than failing the call.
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
  // A reference into `parse`, not a copy: the values are moved into the slot further down, so
  // everything read from `parsed` has to be read before that.
  ParsedTable& parsed = std::get<ParsedTable>(parse);

  PasteCheck check = check_paste_against_profile(state.profile, state.learned_axes, state.variant,
                                                 table_id.value(), instance, parsed);
  Json reply = Json::object();
  reply["accepted"] = check.result.accepted;
  reply["check"] = paste_result_to_json(check.result);
  reply["rows"] = parsed.rows;
  reply["cols"] = parsed.cols;
  // A refused paste is still a normal reply: the page gets the check result and the size, but no
  // "slot" or "layout", and the state is untouched.
  if (!check.result.accepted) return EngineReply::of(std::move(reply));

  std::string slot_name = make_slot_name(state.variant, table_id.value(), instance);
  reply["slot"] = slot_name;
  reply["layout"] = paste_layout_to_json(parsed.layout);

  TableSlot slot;
  slot.table_id = table_id.value();
  // Must come before `parsed` is moved into the slot, since the axes and the size are read from
  // it.
  slot.axes = axes_for_paste(state, table_id.value(), parsed);
  // The hash covers the raw text, so the same numbers pasted with other spacing hash differently.
  slot.sha256 = sha256_hex(text.value());
  slot.instance = instance;
  slot.pasted = std::move(parsed);

  // Everything is checked; now the state changes.
  drop_table_approvals(state.approvals, slot_name);
  // Only the first ignition paste into a slot sets its base. If a cell reads 30 in the first paste
  // and 32 in the second, the table holds 32 and the base keeps 30.
  if (is_ignition_table(state.profile, slot.table_id) && !state.ignition_base.contains(slot_name)) {
    state.ignition_base.emplace(slot_name, clone_value_rows(slot.pasted.values));
  }
  // emplace leaves an entry already stored under this slot name as it is.
  if (check.learn) state.learned_axes.emplace(slot_name, std::move(*check.learn));
  // Replaces an earlier paste in the same slot. It comes last because it moves `slot` away, and
  // the base above is cloned from its values.
  state.tables.insert_or_assign(slot_name, std::move(slot));
  return EngineReply::of(std::move(reply));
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
