// The compact text form of the tune-session document.
#include "engine/session/tune_session_encode.h"

#include <optional>
#include <string_view>
#include <vector>

namespace gearloom {

namespace {

// Streams a tune session into a CompactWriter as one nested object, with no intermediate value in
// between. The put_ helpers pair a key with a scalar, the encode_ functions wrap runs of them in
// an object or array, and encode_tune_session strings the parts together. The writer is the only
// state they share, so the order of the calls is the order of the members in the text, and
// swapping two calls changes the output. A key has to be followed by one value, and each begin
// needs its matching end.
void put_text(CompactWriter& w, std::string_view key, std::string_view text) {
  w.key(key);
  w.string(text);
}

void put_number(CompactWriter& w, std::string_view key, double value) {
  w.key(key);
  w.number(value);
}

void put_integer(CompactWriter& w, std::string_view key, std::int64_t value) {
  w.key(key);
  w.signed_integer(value);
}

void put_flag(CompactWriter& w, std::string_view key, bool value) {
  w.key(key);
  w.boolean(value);
}

// Units travel as the text unit_name returns. The JSON value form uses the same function, so
// renaming a unit there changes both forms together.
void put_unit(CompactWriter& w, std::string_view key, Unit unit) {
  put_text(w, key, unit_name(unit));
}

// Key and value are written or skipped as a pair; a key sent before the test would be left without
// a value. A present but empty string is still written.
void put_optional_text(CompactWriter& w, std::string_view key,
                       const std::optional<std::string>& text) {
  if (text) put_text(w, key, *text);
}

// Presence decides, not the number: a present 0.0 is written, and only an empty optional drops the
// member.
void put_optional_number(CompactWriter& w, std::string_view key,
                         const std::optional<double>& value) {
  if (value) put_number(w, key, *value);
}

void put_optional_integer(CompactWriter& w, std::string_view key,
                          const std::optional<std::int64_t>& value) {
  if (value) put_integer(w, key, *value);
}

void encode_app(CompactWriter& w, const AppInfo& app) {
  w.begin_object();
  put_text(w, "name", app.name);
  put_text(w, "version", app.version);
  put_text(w, "engine", app.engine);
  w.end_object();
}

// Writes a bare object and leaves the key to the caller, as do the other encoders that take no key
// and are not encode_limit. The optional part number goes between year and profile to keep its
// place in the member order.
void encode_bike(CompactWriter& w, const Bike& bike) {
  w.begin_object();
  put_text(w, "platform", bike.platform);
  put_text(w, "model", bike.model);
  put_integer(w, "year", bike.year);
  put_optional_text(w, "ecuPartNumber", bike.ecu_part_number);
  w.key("profile");
  w.begin_object();
  put_text(w, "id", bike.profile.id);
  put_text(w, "version", bike.profile.version);
  w.end_object();
  put_optional_text(w, "wrtVersion", bike.wrt_version);
  put_optional_text(w, "logBox", bike.log_box);
  w.end_object();
}

void encode_sensor(CompactWriter& w, const Sensor& sensor) {
  w.begin_object();
  put_text(w, "wideband", sensor.wideband);
  w.key("afrChannels");
  w.signed_integer(sensor.afr_channels);
  put_text(w, "appliesTo", sensor.applies_to);
  w.end_object();
}

// Takes the key as a parameter because a table has two axes of the same shape, "rows" and "cols".
// It writes that key itself, so it must be called inside an open object.
void encode_axis(CompactWriter& w, std::string_view key, const AxisOut& axis) {
  w.key(key);
  w.begin_object();
  put_text(w, "name", axis.name);
  put_unit(w, "unit", axis.unit);
  w.key("breakpoints");
  w.begin_array();
  // An axis without breakpoints still gives the key with an empty array, so the member is present
  // either way.
  for (double point : axis.breakpoints) w.number(point);
  w.end_array();
  w.end_object();
}

void encode_table(CompactWriter& w, const TableRef& table) {
  w.begin_object();
  put_text(w, "id", table.id);
  put_text(w, "kind", table.kind);
  put_text(w, "label", table.label);
  put_unit(w, "unit", table.unit);
  put_optional_integer(w, "gear", table.gear);
  put_optional_text(w, "mode", table.mode);
  encode_axis(w, "rows", table.rows);
  encode_axis(w, "cols", table.cols);
  w.end_object();
}

// Writes its own key, unlike the other record encoders, so that encode_change can drop the whole
// member with one test. For the same reason it cannot be passed to encode_list, whose items must
// be bare values.
void encode_limit(CompactWriter& w, const LimitOut& limit) {
  w.key("limit");
  w.begin_object();
  put_text(w, "kind", limit.kind);
  put_number(w, "value", limit.value);
  put_unit(w, "unit", limit.unit);
  w.end_object();
}

void encode_change(CompactWriter& w, const ChangeOut& change) {
  w.begin_object();
  put_text(w, "id", change.id);
  put_text(w, "tableId", change.table_id);
  put_integer(w, "row", change.row);
  put_integer(w, "col", change.col);
  put_number(w, "before", change.before);
  put_number(w, "after", change.after);
  put_number(w, "delta", change.delta);
  put_optional_number(w, "deltaPct", change.delta_pct);
  put_text(w, "reason", change.reason);
  put_optional_integer(w, "samples", change.samples);
  put_optional_number(w, "afrMeasured", change.afr_measured);
  put_optional_number(w, "afrTarget", change.afr_target);
  put_optional_number(w, "afrErrorPct", change.afr_error_pct);
  // The limit is a record, so the put_optional helpers do not fit; the test also guards the
  // dereference.
  if (change.limit) encode_limit(w, *change.limit);
  put_optional_number(w, "base", change.base);
  put_optional_text(w, "source", change.source);
  w.end_object();
}

void encode_flag(CompactWriter& w, const FlagOut& flag) {
  w.begin_object();
  put_text(w, "id", flag.id);
  put_text(w, "kind", flag.kind);
  put_text(w, "tableId", flag.table_id);
  put_integer(w, "row", flag.row);
  put_integer(w, "col", flag.col);
  put_number(w, "value", flag.value);
  put_unit(w, "unit", flag.unit);
  // The neighbor bounds are tested one by one, so a flag may carry a minimum without a maximum.
  // Nothing here pairs them up.
  put_optional_number(w, "neighborMin", flag.neighbor_min);
  put_optional_number(w, "neighborMax", flag.neighbor_max);
  put_optional_number(w, "suggested", flag.suggested);
  put_flag(w, "advisory", flag.advisory);
  put_optional_number(w, "suggestedDelta", flag.suggested_delta);
  w.end_object();
}

void encode_log(CompactWriter& w, const LogMeta& log) {
  w.begin_object();
  put_text(w, "id", log.id);
  put_text(w, "source", log.source);
  put_number(w, "durationS", log.duration_s);
  put_number(w, "sampleHz", log.sample_hz);
  put_integer(w, "samplesKept", log.samples_kept);
  put_integer(w, "samplesTotal", log.samples_total);
  w.key("channels");
  w.begin_array();
  // Each pass opens and closes its own object inside the channels array. Channels keep the order
  // of the vector, and repeated names are not merged.
  for (const ChannelOut& channel : log.channels) {
    w.begin_object();
    put_text(w, "name", channel.name);
    put_unit(w, "unit", channel.unit);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

void encode_filters(CompactWriter& w, const FiltersOut& filters) {
  w.begin_object();
  put_number(w, "coolantMinC", filters.coolant_min_c);
  put_number(w, "afrMin", filters.afr_min);
  put_number(w, "afrMax", filters.afr_max);
  put_number(w, "transportDelayMs", filters.transport_delay_ms);
  put_flag(w, "excludeClutch", filters.exclude_clutch);
  put_flag(w, "excludeNeutral", filters.exclude_neutral);
  put_flag(w, "excludeDecelCut", filters.exclude_decel_cut);
  put_flag(w, "excludeIdle", filters.exclude_idle);
  w.end_object();
}

// A limit that is not set leaves no key at all, which is different from a limit of zero:
// maxSmoothDelta set to 0 is written, unset it is missing.
void encode_limits(CompactWriter& w, const LimitsOut& limits) {
  w.begin_object();
  put_number(w, "maxFuelPctPerPass", limits.max_fuel_pct_per_pass);
  put_integer(w, "minSamplesPerCell", limits.min_samples_per_cell);
  put_optional_number(w, "noLeanAboveKpa", limits.no_lean_above_kpa);
  put_optional_number(w, "maxSmoothDelta", limits.max_smooth_delta);
  put_flag(w, "ignitionNeverAdvance", limits.ignition_never_advance);
  put_optional_number(w, "ignitionMaxStepDeg", limits.ignition_max_step_deg);
  put_optional_number(w, "ignitionMaxTotalDeg", limits.ignition_max_total_deg);
  w.end_object();
}

void encode_inputs(CompactWriter& w, const Inputs& inputs) {
  w.begin_object();
  // The log, filter and limit encoders write values without keys, so each key has to be sent here
  // just before its value.
  w.key("logs");
  w.begin_array();
  for (const LogMeta& log : inputs.logs) encode_log(w, log);
  w.end_array();
  w.key("filters");
  encode_filters(w, inputs.filters);
  w.key("limits");
  encode_limits(w, inputs.limits);
  w.end_object();
}

void encode_summary(CompactWriter& w, const Summary& summary) {
  w.begin_object();
  put_integer(w, "cellsChanged", summary.cells_changed);
  put_integer(w, "cellsFlagged", summary.cells_flagged);
  put_integer(w, "tablesTouched", summary.tables_touched);
  // A count of 0 is written while an absent count leaves the key out, so the two cases stay
  // distinct in the text.
  put_optional_integer(w, "changesOmitted", summary.changes_omitted);
  w.end_object();
}

// Writes the key and one array element per item, in vector order. The callback must write exactly
// one value and no key, which encode_table, encode_change and encode_flag do. An empty vector
// gives an empty array, not a missing member.
template <class T, class Encode>
void encode_list(CompactWriter& w, std::string_view key, const std::vector<T>& items,
                 Encode encode) {
  w.key(key);
  w.begin_array();
  for (const T& item : items) encode(w, item);
  w.end_array();
}

}  // namespace

// Opens and closes only its own object, so a caller can embed the document in a larger one by
// writing a key first.
void encode_tune_session(CompactWriter& w, const TuneSession& session) {
  w.begin_object();
  put_text(w, "schema", session.schema);
  put_text(w, "sessionId", session.session_id);
  put_text(w, "createdAt", session.created_at);
  w.key("app");
  encode_app(w, session.app);
  w.key("bike");
  encode_bike(w, session.bike);
  w.key("sensor");
  encode_sensor(w, session.sensor);
  encode_list(w, "tables", session.tables, encode_table);
  encode_list(w, "changes", session.changes, encode_change);
  encode_list(w, "flags", session.flags, encode_flag);
  w.key("inputs");
  encode_inputs(w, session.inputs);
  w.key("summary");
  encode_summary(w, session.summary);
  w.end_object();
}

std::string encode_tune_session_text(const TuneSession& session) {
  // A fresh writer for each call means the text holds this document and nothing else. It is taken
  // only after the outermost object has been closed.
  CompactWriter w;
  encode_tune_session(w, session);
  return w.take();
}

}  // namespace gearloom
