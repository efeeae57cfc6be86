// The session's inputs (logs with their channels, the sample filter, the
// limits) and its summary counts.
#include "shell/explain/explain_request_read.h"
#include "shell/explain/session_records_read.h"

namespace gearloom {

namespace {

// Reads what the session was computed from and its closing counts, again by rule tables whose rows
// name the reader for each member. Control runs from the inputs down to the list of logs, then to
// each log and its channels, with filters and limits as side branches. The take functions fill a
// record in place and answer a fault or nothing; the read functions wrap them for a caller that
// holds just one part.
constexpr Presence kRequired = Presence::required;
constexpr Presence kOptional = Presence::optional;

// The unit is checked against the fixed unit words, so one unknown word refuses the channel, and
// with it the log and the inputs that contain it.
const RecordRules<ChannelOut, 2> kChannelOut{
    "struct ChannelOut",
    {{{"name", GEARLOOM_MEMBER(ChannelOut, name, take_text), kRequired},
      {"unit", GEARLOOM_MEMBER(ChannelOut, unit, take_unit), kRequired}}},
    true,
    true};

// The channels stand last but are required, so an array of six elements is refused even though the
// six values before them are complete. take_channel_list is defined further down; its declaration
// in session_records_read.h is what lets this table name it.
const RecordRules<LogMeta, 7> kLogMeta{
    "struct LogMeta",
    {{{"id", GEARLOOM_MEMBER(LogMeta, id, take_text), kRequired},
      {"source", GEARLOOM_MEMBER(LogMeta, source, take_text), kRequired},
      {"durationS", GEARLOOM_MEMBER(LogMeta, duration_s, take_f64), kRequired},
      {"sampleHz", GEARLOOM_MEMBER(LogMeta, sample_hz, take_f64), kRequired},
      {"samplesKept", GEARLOOM_MEMBER(LogMeta, samples_kept, take_i64), kRequired},
      {"samplesTotal", GEARLOOM_MEMBER(LogMeta, samples_total, take_i64), kRequired},
      {"channels", GEARLOOM_MEMBER(LogMeta, channels, take_channel_list), kRequired}}},
    true,
    true};

// The four exclude switches are required like the numbers: one left out is refused, not read as
// false.
const RecordRules<FiltersOut, 8> kFiltersOut{
    "struct FiltersOut",
    {{{"coolantMinC", GEARLOOM_MEMBER(FiltersOut, coolant_min_c, take_f64), kRequired},
      {"afrMin", GEARLOOM_MEMBER(FiltersOut, afr_min, take_f64), kRequired},
      {"afrMax", GEARLOOM_MEMBER(FiltersOut, afr_max, take_f64), kRequired},
      {"transportDelayMs", GEARLOOM_MEMBER(FiltersOut, transport_delay_ms, take_f64), kRequired},
      {"excludeClutch", GEARLOOM_MEMBER(FiltersOut, exclude_clutch, take_bool), kRequired},
      {"excludeNeutral", GEARLOOM_MEMBER(FiltersOut, exclude_neutral, take_bool), kRequired},
      {"excludeDecelCut", GEARLOOM_MEMBER(FiltersOut, exclude_decel_cut, take_bool), kRequired},
      {"excludeIdle", GEARLOOM_MEMBER(FiltersOut, exclude_idle, take_bool), kRequired}}},
    true,
    true};

// The last required row is ignitionNeverAdvance in fifth place, so arrays of five, six or seven
// elements are accepted and one of four is refused. The two optional limits before it, in third
// and fourth place, must then stand as null when they are not set.
const RecordRules<LimitsOut, 7> kLimitsOut{
    "struct LimitsOut",
    {{{"maxFuelPctPerPass", GEARLOOM_MEMBER(LimitsOut, max_fuel_pct_per_pass, take_f64), kRequired},
      {"minSamplesPerCell", GEARLOOM_MEMBER(LimitsOut, min_samples_per_cell, take_i64), kRequired},
      {"noLeanAboveKpa", GEARLOOM_MEMBER(LimitsOut, no_lean_above_kpa, take_optional_f64),
       kOptional},
      {"maxSmoothDelta", GEARLOOM_MEMBER(LimitsOut, max_smooth_delta, take_optional_f64),
       kOptional},
      {"ignitionNeverAdvance", GEARLOOM_MEMBER(LimitsOut, ignition_never_advance, take_bool),
       kRequired},
      {"ignitionMaxStepDeg", GEARLOOM_MEMBER(LimitsOut, ignition_max_step_deg, take_optional_f64),
       kOptional},
      {"ignitionMaxTotalDeg", GEARLOOM_MEMBER(LimitsOut, ignition_max_total_deg, take_optional_f64),
       kOptional}}},
    true,
    true};

const RecordRules<Inputs, 3> kInputs{
    "struct Inputs",
    {{{"logs", GEARLOOM_MEMBER(Inputs, logs, take_log_list), kRequired},
      {"filters", GEARLOOM_MEMBER(Inputs, filters, take_filters_out), kRequired},
      {"limits", GEARLOOM_MEMBER(Inputs, limits, take_limits_out), kRequired}}},
    true,
    true};

// An array may have three elements or four, since changesOmitted is the one optional row and
// stands last.
const RecordRules<Summary, 4> kSummary{
    "struct Summary",
    {{{"cellsChanged", GEARLOOM_MEMBER(Summary, cells_changed, take_i64), kRequired},
      {"cellsFlagged", GEARLOOM_MEMBER(Summary, cells_flagged, take_i64), kRequired},
      {"tablesTouched", GEARLOOM_MEMBER(Summary, tables_touched, take_i64), kRequired},
      {"changesOmitted", GEARLOOM_MEMBER(Summary, changes_omitted, take_optional_i64), kOptional}}},
    true,
    true};

// This reader and the next handle single elements and are used just by the list readers below, so
// they stay private to the file.
Fault take_channel_out(Json& value, ChannelOut& out) {
  return take_record(value, out, kChannelOut);
}

Fault take_log_meta(Json& value, LogMeta& out) { return take_record(value, out, kLogMeta); }

}  // namespace

// From here on the readers stand outside the unnamed namespace: the session's table in
// explain_request_read.cpp names take_inputs and take_summary, and would not link against
// functions private to this file.
Fault take_inputs(Json& value, Inputs& out) { return take_record(value, out, kInputs); }

Fault take_summary(Json& value, Summary& out) { return take_record(value, out, kSummary); }

// The element type and its reader are template arguments, so a new list needs a reader for one
// element and this one line.
Fault take_log_list(Json& value, std::vector<LogMeta>& out) {
  return take_list<LogMeta, take_log_meta>(value, out);
}

Fault take_channel_list(Json& value, std::vector<ChannelOut>& out) {
  return take_list<ChannelOut, take_channel_out>(value, out);
}

Fault take_filters_out(Json& value, FiltersOut& out) {
  return take_record(value, out, kFiltersOut);
}

Fault take_limits_out(Json& value, LimitsOut& out) { return take_record(value, out, kLimitsOut); }

// Each function below takes its value over and moves it on, so a caller that still needs the JSON
// must pass a copy.
Result<Inputs> read_inputs(Json value) { return read_taken<Inputs, take_inputs>(std::move(value)); }

Result<Summary> read_summary(Json value) {
  return read_taken<Summary, take_summary>(std::move(value));
}

Result<std::vector<LogMeta>> read_log_list(Json value) {
  return read_taken<std::vector<LogMeta>, take_log_list>(std::move(value));
}

Result<std::vector<ChannelOut>> read_channel_list(Json value) {
  return read_taken<std::vector<ChannelOut>, take_channel_list>(std::move(value));
}

Result<FiltersOut> read_filters_out(Json value) {
  return read_taken<FiltersOut, take_filters_out>(std::move(value));
}

Result<LimitsOut> read_limits_out(Json value) {
  return read_taken<LimitsOut, take_limits_out>(std::move(value));
}

}  // namespace gearloom
