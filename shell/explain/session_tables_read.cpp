// The session's sensor, tables with their axes, changes with their limits,
// and flags.
#include "shell/explain/explain_request_read.h"
#include "shell/explain/session_records_read.h"

namespace gearloom {

namespace {

// Reads the parts of the session that describe the tables and what was done to them: the sensor,
// the tables with two axes each, the changes and the flags. Each list reader applies an element
// reader, which walks that record's rule table, and the nested axis, limit and unit values have
// readers of their own. Changes and flags refer to a table by its id as plain text; the id is read
// here without being looked up among the tables.
constexpr Presence kRequired = Presence::required;
constexpr Presence kOptional = Presence::optional;

const RecordRules<Sensor, 3> kSensor{
    "struct Sensor",
    {{{"wideband", GEARLOOM_MEMBER(Sensor, wideband, take_text), kRequired},
      {"afrChannels", GEARLOOM_MEMBER(Sensor, afr_channels, take_i64), kRequired},
      {"appliesTo", GEARLOOM_MEMBER(Sensor, applies_to, take_text), kRequired}}},
    true,
    true};

// One table serves both axes of a TableRef, so a row added here changes the format of rows and
// cols alike.
const RecordRules<AxisOut, 3> kAxisOut{
    "struct AxisOut",
    {{{"name", GEARLOOM_MEMBER(AxisOut, name, take_text), kRequired},
      {"unit", GEARLOOM_MEMBER(AxisOut, unit, take_unit), kRequired},
      {"breakpoints", GEARLOOM_MEMBER(AxisOut, breakpoints, take_f64_list), kRequired}}},
    true,
    true};

// Gear and mode are optional but stand before the required rows and cols, so the positional form
// needs all eight elements, with null in fifth and sixth place for a table that has neither. In
// the object form the two names can simply be left out.
const RecordRules<TableRef, 8> kTableRef{
    "struct TableRef",
    {{{"id", GEARLOOM_MEMBER(TableRef, id, take_text), kRequired},
      {"kind", GEARLOOM_MEMBER(TableRef, kind, take_text), kRequired},
      {"label", GEARLOOM_MEMBER(TableRef, label, take_text), kRequired},
      {"unit", GEARLOOM_MEMBER(TableRef, unit, take_unit), kRequired},
      {"gear", GEARLOOM_MEMBER(TableRef, gear, take_optional_i64), kOptional},
      {"mode", GEARLOOM_MEMBER(TableRef, mode, take_optional_text), kOptional},
      {"rows", GEARLOOM_MEMBER(TableRef, rows, take_axis_out), kRequired},
      {"cols", GEARLOOM_MEMBER(TableRef, cols, take_axis_out), kRequired}}},
    true,
    true};

// The limit as a whole may be absent from a change, but once it is given all three members are
// required: a value without its unit is refused.
const RecordRules<LimitOut, 3> kLimitOut{
    "struct LimitOut",
    {{{"kind", GEARLOOM_MEMBER(LimitOut, kind, take_text), kRequired},
      {"value", GEARLOOM_MEMBER(LimitOut, value, take_f64), kRequired},
      {"unit", GEARLOOM_MEMBER(LimitOut, unit, take_unit), kRequired}}},
    true,
    true};

// Reason, in ninth place, is the last required row, so an array may have from nine to sixteen
// elements. The optional deltaPct just before it cannot be dropped there: a change without a
// percentage writes null in eighth place. New optional members belong at the end, because a row
// put in between would shift the place of those after it.
const RecordRules<ChangeOut, 16> kChangeOut{
    "struct ChangeOut",
    {{{"id", GEARLOOM_MEMBER(ChangeOut, id, take_text), kRequired},
      {"tableId", GEARLOOM_MEMBER(ChangeOut, table_id, take_text), kRequired},
      {"row", GEARLOOM_MEMBER(ChangeOut, row, take_i64), kRequired},
      {"col", GEARLOOM_MEMBER(ChangeOut, col, take_i64), kRequired},
      {"before", GEARLOOM_MEMBER(ChangeOut, before, take_f64), kRequired},
      {"after", GEARLOOM_MEMBER(ChangeOut, after, take_f64), kRequired},
      {"delta", GEARLOOM_MEMBER(ChangeOut, delta, take_f64), kRequired},
      {"deltaPct", GEARLOOM_MEMBER(ChangeOut, delta_pct, take_optional_f64), kOptional},
      {"reason", GEARLOOM_MEMBER(ChangeOut, reason, take_text), kRequired},
      {"samples", GEARLOOM_MEMBER(ChangeOut, samples, take_optional_i64), kOptional},
      {"afrMeasured", GEARLOOM_MEMBER(ChangeOut, afr_measured, take_optional_f64), kOptional},
      {"afrTarget", GEARLOOM_MEMBER(ChangeOut, afr_target, take_optional_f64), kOptional},
      {"afrErrorPct", GEARLOOM_MEMBER(ChangeOut, afr_error_pct, take_optional_f64), kOptional},
      {"limit", GEARLOOM_MEMBER(ChangeOut, limit, take_optional_limit_out), kOptional},
      {"base", GEARLOOM_MEMBER(ChangeOut, base, take_optional_f64), kOptional},
      {"source", GEARLOOM_MEMBER(ChangeOut, source, take_optional_text), kOptional}}},
    true,
    true};

// Advisory in eleventh place is required and follows three optional numbers, so an array has at
// least eleven elements and those three stand as null when unknown. Only suggestedDelta may be cut
// off the end.
const RecordRules<FlagOut, 12> kFlagOut{
    "struct FlagOut",
    {{{"id", GEARLOOM_MEMBER(FlagOut, id, take_text), kRequired},
      {"kind", GEARLOOM_MEMBER(FlagOut, kind, take_text), kRequired},
      {"tableId", GEARLOOM_MEMBER(FlagOut, table_id, take_text), kRequired},
      {"row", GEARLOOM_MEMBER(FlagOut, row, take_i64), kRequired},
      {"col", GEARLOOM_MEMBER(FlagOut, col, take_i64), kRequired},
      {"value", GEARLOOM_MEMBER(FlagOut, value, take_f64), kRequired},
      {"unit", GEARLOOM_MEMBER(FlagOut, unit, take_unit), kRequired},
      {"neighborMin", GEARLOOM_MEMBER(FlagOut, neighbor_min, take_optional_f64), kOptional},
      {"neighborMax", GEARLOOM_MEMBER(FlagOut, neighbor_max, take_optional_f64), kOptional},
      {"suggested", GEARLOOM_MEMBER(FlagOut, suggested, take_optional_f64), kOptional},
      {"advisory", GEARLOOM_MEMBER(FlagOut, advisory, take_bool), kRequired},
      {"suggestedDelta", GEARLOOM_MEMBER(FlagOut, suggested_delta, take_optional_f64), kOptional}}},
    true,
    true};

// These three read one list element each and are passed to take_list below, which is their sole
// use.
Fault take_table_ref(Json& value, TableRef& out) { return take_record(value, out, kTableRef); }
Fault take_change_out(Json& value, ChangeOut& out) { return take_record(value, out, kChangeOut); }
Fault take_flag_out(Json& value, FlagOut& out) { return take_record(value, out, kFlagOut); }

}  // namespace

// Sensor, table, change and flag readers have external linkage because the session's table in
// explain_request_read.cpp calls them.
Fault take_sensor(Json& value, Sensor& out) { return take_record(value, out, kSensor); }

Fault take_axis_out(Json& value, AxisOut& out) { return take_record(value, out, kAxisOut); }

Fault take_table_list(Json& value, std::vector<TableRef>& out) {
  return take_list<TableRef, take_table_ref>(value, out);
}

Fault take_change_list(Json& value, std::vector<ChangeOut>& out) {
  return take_list<ChangeOut, take_change_out>(value, out);
}

// Null means the change has no limit and is no fault; a given limit goes through the same rules as
// other session records, unknown names refused.
Fault take_optional_limit_out(Json& value, std::optional<LimitOut>& out) {
  return take_optional_record(value, out, kLimitOut);
}

Fault take_flag_list(Json& value, std::vector<FlagOut>& out) {
  return take_list<FlagOut, take_flag_out>(value, out);
}

Result<Sensor> read_sensor(Json value) { return read_taken<Sensor, take_sensor>(std::move(value)); }

Result<std::vector<TableRef>> read_table_list(Json value) {
  return read_taken<std::vector<TableRef>, take_table_list>(std::move(value));
}

Result<AxisOut> read_axis_out(Json value) {
  return read_taken<AxisOut, take_axis_out>(std::move(value));
}

Result<std::vector<ChangeOut>> read_change_list(Json value) {
  return read_taken<std::vector<ChangeOut>, take_change_list>(std::move(value));
}

// Null succeeds with an empty optional, so a caller has two things to check: whether the read
// worked, and then whether there is a limit.
Result<std::optional<LimitOut>> read_limit_out(Json value) {
  return read_taken<std::optional<LimitOut>, take_optional_limit_out>(std::move(value));
}

Result<std::vector<FlagOut>> read_flag_list(Json value) {
  return read_taken<std::vector<FlagOut>, take_flag_list>(std::move(value));
}

// A unit has no rule table, being a single word; this runs the same take_unit that the tables,
// axes, limits and flags above use for their unit members.
Result<Unit> read_unit_word(Json value) { return read_taken<Unit, take_unit>(std::move(value)); }

}  // namespace gearloom
