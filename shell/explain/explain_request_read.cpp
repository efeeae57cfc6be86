// The top of the explanation request: the request, its focus, the session
// and the session's app, bike and profile.
#include "shell/explain/explain_request_read.h"

#include "shell/explain/session_records_read.h"

namespace gearloom {

namespace {

// Turns one JSON value into typed records by way of rule tables, one for each record: a row ties a
// wire name to the member it fills, the reader for that member and whether it must be present. The
// readers nest, so the request's table calls the session's reader, which in turn calls those for
// the app and the bike defined here and those for the other session parts declared in
// session_records_read.h. The public functions at the end run these same readers on a value of
// their own, so a part read alone follows the same rules as inside the whole request.
constexpr Presence kRequired = Presence::required;
constexpr Presence kOptional = Presence::optional;

// The order of the rows is part of the format, because the positional form matches elements to
// rows by place: ["a", "b", "c"] gives name a, version b and engine c. The first flag refuses
// unknown member names; the second lets an array stop before trailing optional members, which
// changes nothing here as all three rows are required.
const RecordRules<AppInfo, 3> kAppInfo{
    "struct AppInfo",
    {{{"name", GEARLOOM_MEMBER(AppInfo, name, take_text), kRequired},
      {"version", GEARLOOM_MEMBER(AppInfo, version, take_text), kRequired},
      {"engine", GEARLOOM_MEMBER(AppInfo, engine, take_text), kRequired}}},
    true,
    true};

const RecordRules<ProfileRef, 2> kProfileRef{
    "struct ProfileRef",
    {{{"id", GEARLOOM_MEMBER(ProfileRef, id, take_text), kRequired},
      {"version", GEARLOOM_MEMBER(ProfileRef, version, take_text), kRequired}}},
    true,
    true};

Fault take_app_info(Json& value, AppInfo& out) { return take_record(value, out, kAppInfo); }

// Stands above kBike because that table names it and no header declares it.
Fault take_profile_ref(Json& value, ProfileRef& out) {
  return take_record(value, out, kProfileRef);
}

// The shortest array accepted has five elements: the last two rows are optional, but profile in
// fifth place is required, so an array of four is refused there. An absent ecuPartNumber must
// still hold its fourth place as null, or the profile would be read from the wrong element.
const RecordRules<Bike, 7> kBike{
    "struct Bike",
    {{{"platform", GEARLOOM_MEMBER(Bike, platform, take_text), kRequired},
      {"model", GEARLOOM_MEMBER(Bike, model, take_text), kRequired},
      {"year", GEARLOOM_MEMBER(Bike, year, take_i64), kRequired},
      {"ecuPartNumber", GEARLOOM_MEMBER(Bike, ecu_part_number, take_optional_text), kOptional},
      {"profile", GEARLOOM_MEMBER(Bike, profile, take_profile_ref), kRequired},
      {"wrtVersion", GEARLOOM_MEMBER(Bike, wrt_version, take_optional_text), kOptional},
      {"logBox", GEARLOOM_MEMBER(Bike, log_box, take_optional_text), kOptional}}},
    true,
    true};

Fault take_bike(Json& value, Bike& out) { return take_record(value, out, kBike); }

// No row is optional, so a session without changes or flags must still carry those members. The
// readers from take_sensor to take_summary live in the other two reading files and are reached
// through session_records_read.h.
const RecordRules<TuneSession, 11> kTuneSession{
    "struct TuneSession",
    {{{"schema", GEARLOOM_MEMBER(TuneSession, schema, take_text), kRequired},
      {"sessionId", GEARLOOM_MEMBER(TuneSession, session_id, take_text), kRequired},
      {"createdAt", GEARLOOM_MEMBER(TuneSession, created_at, take_text), kRequired},
      {"app", GEARLOOM_MEMBER(TuneSession, app, take_app_info), kRequired},
      {"bike", GEARLOOM_MEMBER(TuneSession, bike, take_bike), kRequired},
      {"sensor", GEARLOOM_MEMBER(TuneSession, sensor, take_sensor), kRequired},
      {"tables", GEARLOOM_MEMBER(TuneSession, tables, take_table_list), kRequired},
      {"changes", GEARLOOM_MEMBER(TuneSession, changes, take_change_list), kRequired},
      {"flags", GEARLOOM_MEMBER(TuneSession, flags, take_flag_list), kRequired},
      {"inputs", GEARLOOM_MEMBER(TuneSession, inputs, take_inputs), kRequired},
      {"summary", GEARLOOM_MEMBER(TuneSession, summary, take_summary), kRequired}}},
    true,
    true};

Fault take_tune_session(Json& value, TuneSession& out) {
  return take_record(value, out, kTuneSession);
}

// The focus lists may be left out (empty); null is refused like any other
// value that is not a list.
const RecordRules<Focus, 3> kFocus{
    "struct Focus",
    {{{"changeIds", GEARLOOM_MEMBER(Focus, change_ids, take_text_list), kOptional},
      {"flagIds", GEARLOOM_MEMBER(Focus, flag_ids, take_text_list), kOptional},
      {"tableId", GEARLOOM_MEMBER(Focus, table_id, take_optional_text), kOptional}}},
    false,
    true};

// Null leaves no focus at all, while an empty object gives a Focus with empty lists and no table,
// so the two stay distinct for the caller.
Fault take_optional_focus(Json& value, std::optional<Focus>& out) {
  return take_optional_record(value, out, kFocus);
}

// The request's optional members stand in its positional form: an array of
// fewer than 8 elements is refused.
const RecordRules<ExplainRequest, 8> kExplainRequest{
    "struct ExplainRequest",
    {{{"schema", GEARLOOM_MEMBER(ExplainRequest, schema, take_text), kRequired},
      {"session", GEARLOOM_MEMBER(ExplainRequest, session, take_tune_session), kRequired},
      {"question", GEARLOOM_MEMBER(ExplainRequest, question, take_optional_text), kOptional},
      {"focus", GEARLOOM_MEMBER(ExplainRequest, focus, take_optional_focus), kOptional},
      {"crew_chief", GEARLOOM_MEMBER(ExplainRequest, crew_chief, take_optional_text), kOptional},
      {"tz", GEARLOOM_MEMBER(ExplainRequest, tz, take_text), kRequired},
      {"attempt", GEARLOOM_MEMBER(ExplainRequest, attempt, take_u8), kRequired},
      {"rejected_numbers", GEARLOOM_MEMBER(ExplainRequest, rejected_numbers, take_optional_any),
       kOptional}}},
    false,
    false};

Fault take_explain_request(Json& value, ExplainRequest& out) {
  return take_record(value, out, kExplainRequest);
}

}  // namespace

// The record is built inside read_taken and returned only when the reader reports no fault, so a
// caller never sees a half-filled request.
Result<ExplainRequest> read_explain_request(Json value) {
  return read_taken<ExplainRequest, take_explain_request>(std::move(value));
}

Result<TuneSession> read_tune_session(Json value) {
  return read_taken<TuneSession, take_tune_session>(std::move(value));
}

Result<std::optional<Focus>> read_focus(Json value) {
  return read_taken<std::optional<Focus>, take_optional_focus>(std::move(value));
}

Result<AppInfo> read_app_info(Json value) {
  return read_taken<AppInfo, take_app_info>(std::move(value));
}

Result<Bike> read_bike(Json value) { return read_taken<Bike, take_bike>(std::move(value)); }

Result<ProfileRef> read_profile_ref(Json value) {
  return read_taken<ProfileRef, take_profile_ref>(std::move(value));
}

}  // namespace gearloom
