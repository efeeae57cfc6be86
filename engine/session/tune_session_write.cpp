// The JSON value form of the tune-session document.
#include "engine/session/tune_session_write.h"

#include <optional>
#include <string>
#include <string_view>

namespace gearloom {

namespace {

// Builds the tune session as a Json tree from the inside out: each write_ function returns a
// finished value, its caller places that under a key, and write_tune_session joins the parts.
// Required members go into the initializer list, and optional ones are added afterwards. The keys
// are the same as those encode_tune_session sends, so a member added to one form has to be added
// to the other to keep them alike.
template <class T>
void put_optional(Json& object, std::string_view key, const std::optional<T>& value) {
  // Indexing a Json object creates the member, so the test has to come first; otherwise an absent
  // value would show up as a null member.
  if (value) object[std::string(key)] = *value;
}

// The name is copied into a string that the Json value owns.
Json unit_value(Unit unit) { return Json(std::string(unit_name(unit))); }

Json write_axis(const AxisOut& axis) {
  // A braced list becomes an object only because each element is a pair that starts with a string.
  // One element of another shape would turn the whole list into an array.
  return Json{
      {"name", axis.name}, {"unit", unit_value(axis.unit)}, {"breakpoints", axis.breakpoints}};
}

Json write_table(const TableRef& table) {
  Json out = {{"id", table.id},
              {"kind", table.kind},
              {"label", table.label},
              {"unit", unit_value(table.unit)},
              {"rows", write_axis(table.rows)},
              {"cols", write_axis(table.cols)}};
  // Adding gear and mode last does not put them last: members are ordered by key, so gear ends up
  // between cols and id, and mode between label and rows.
  put_optional(out, "gear", table.gear);
  put_optional(out, "mode", table.mode);
  return out;
}

// Returns the bare object, where encode_limit also writes the key; here the caller picks the key.
Json write_limit(const LimitOut& limit) {
  return Json{{"kind", limit.kind}, {"value", limit.value}, {"unit", unit_value(limit.unit)}};
}

Json write_change(const ChangeOut& change) {
  Json out = {{"id", change.id},       {"tableId", change.table_id}, {"row", change.row},
              {"col", change.col},     {"before", change.before},    {"after", change.after},
              {"delta", change.delta}, {"reason", change.reason}};
  put_optional(out, "deltaPct", change.delta_pct);
  put_optional(out, "samples", change.samples);
  put_optional(out, "afrMeasured", change.afr_measured);
  put_optional(out, "afrTarget", change.afr_target);
  put_optional(out, "afrErrorPct", change.afr_error_pct);
  // The record is converted by write_limit first, since put_optional would assign it as it stands.
  // Without a limit the key is left out, as for the other optional members.
  if (change.limit) out["limit"] = write_limit(*change.limit);
  put_optional(out, "base", change.base);
  put_optional(out, "source", change.source);
  return out;
}

Json write_flag(const FlagOut& flag) {
  Json out = {{"id", flag.id},
              {"kind", flag.kind},
              {"tableId", flag.table_id},
              {"row", flag.row},
              {"col", flag.col},
              {"value", flag.value},
              {"unit", unit_value(flag.unit)},
              {"advisory", flag.advisory}};
  put_optional(out, "neighborMin", flag.neighbor_min);
  put_optional(out, "neighborMax", flag.neighbor_max);
  put_optional(out, "suggested", flag.suggested);
  put_optional(out, "suggestedDelta", flag.suggested_delta);
  return out;
}

Json write_log(const LogMeta& log) {
  // Starts as an explicit array because a default Json is null: a log without channels must give
  // an empty array. The same holds for the list writers below.
  Json channels = Json::array();
  for (const ChannelOut& channel : log.channels) {
    channels.push_back(Json{{"name", channel.name}, {"unit", unit_value(channel.unit)}});
  }
  return Json{{"id", log.id},
              {"source", log.source},
              {"durationS", log.duration_s},
              {"sampleHz", log.sample_hz},
              {"samplesKept", log.samples_kept},
              {"samplesTotal", log.samples_total},
              {"channels", channels}};
}

Json write_filters(const FiltersOut& filters) {
  return Json{{"coolantMinC", filters.coolant_min_c},
              {"afrMin", filters.afr_min},
              {"afrMax", filters.afr_max},
              {"transportDelayMs", filters.transport_delay_ms},
              {"excludeClutch", filters.exclude_clutch},
              {"excludeNeutral", filters.exclude_neutral},
              {"excludeDecelCut", filters.exclude_decel_cut},
              {"excludeIdle", filters.exclude_idle}};
}

Json write_limits(const LimitsOut& limits) {
  Json out = {{"maxFuelPctPerPass", limits.max_fuel_pct_per_pass},
              {"minSamplesPerCell", limits.min_samples_per_cell},
              {"ignitionNeverAdvance", limits.ignition_never_advance}};
  // An unset limit has no key, so a missing key means no such limit was given, while a present 0
  // is a limit of zero.
  put_optional(out, "noLeanAboveKpa", limits.no_lean_above_kpa);
  put_optional(out, "maxSmoothDelta", limits.max_smooth_delta);
  put_optional(out, "ignitionMaxStepDeg", limits.ignition_max_step_deg);
  put_optional(out, "ignitionMaxTotalDeg", limits.ignition_max_total_deg);
  return out;
}

}  // namespace

// Declared in the header, like the other write_session_ functions, so that one member of the
// document can be produced without building the rest.
Json write_session_bike(const Bike& bike) {
  Json out = {{"platform", bike.platform},
              {"model", bike.model},
              {"year", bike.year},
              {"profile", Json{{"id", bike.profile.id}, {"version", bike.profile.version}}}};
  put_optional(out, "ecuPartNumber", bike.ecu_part_number);
  put_optional(out, "wrtVersion", bike.wrt_version);
  put_optional(out, "logBox", bike.log_box);
  return out;
}

Json write_session_sensor(const Sensor& sensor) {
  return Json{{"wideband", sensor.wideband},
              {"afrChannels", sensor.afr_channels},
              {"appliesTo", sensor.applies_to}};
}

// Keeps the order of the vector, so position i in the array is table i of the session.
Json write_session_tables(const std::vector<TableRef>& tables) {
  Json out = Json::array();
  for (const TableRef& table : tables) out.push_back(write_table(table));
  return out;
}

// Changes refer to their table by tableId only; the table itself is not repeated here, and the id
// is not checked against the table list.
Json write_session_changes(const std::vector<ChangeOut>& changes) {
  Json out = Json::array();
  for (const ChangeOut& change : changes) out.push_back(write_change(change));
  return out;
}

Json write_session_flags(const std::vector<FlagOut>& flags) {
  Json out = Json::array();
  for (const FlagOut& flag : flags) out.push_back(write_flag(flag));
  return out;
}

// The logs are collected first, then set beside the filters and limits, which are always present
// even when there are no logs.
Json write_session_inputs(const Inputs& inputs) {
  Json logs = Json::array();
  for (const LogMeta& log : inputs.logs) logs.push_back(write_log(log));
  return Json{{"logs", logs},
              {"filters", write_filters(inputs.filters)},
              {"limits", write_limits(inputs.limits)}};
}

// The counts are copied as given and not recomputed from the change and flag lists, so code that
// shortens those lists has to bring the summary up to date itself.
Json write_session_summary(const Summary& summary) {
  Json out = {{"cellsChanged", summary.cells_changed},
              {"cellsFlagged", summary.cells_flagged},
              {"tablesTouched", summary.tables_touched}};
  put_optional(out, "changesOmitted", summary.changes_omitted);
  return out;
}

// The returned value owns copies of all its text and numbers, so it can outlive the session it was
// made from.
Json write_tune_session(const TuneSession& session) {
  return Json{{"schema", session.schema},
              {"sessionId", session.session_id},
              {"createdAt", session.created_at},
              {"app", Json{{"name", session.app.name},
                           {"version", session.app.version},
                           {"engine", session.app.engine}}},
              {"bike", write_session_bike(session.bike)},
              {"sensor", write_session_sensor(session.sensor)},
              {"tables", write_session_tables(session.tables)},
              {"changes", write_session_changes(session.changes)},
              {"flags", write_session_flags(session.flags)},
              {"inputs", write_session_inputs(session.inputs)},
              {"summary", write_session_summary(session.summary)}};
}

}  // namespace gearloom
