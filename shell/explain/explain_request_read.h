// Reading the explanation request back: the engine's answer of
// "halvex.request" (one JSON value) into the engine's own `ExplainRequest`
// with its whole `TuneSession`, so that what the shell posts is a typed
// record, written again by write_explain_request. The rules every reader
// follows are in explain_reading.h; each record's members, in declaration
// order, are those of its struct in engine/session.
//
// Unknown member names are skipped in the request and its focus and refused
// in every record of the session. In the positional form the request keeps
// all 8 elements (its optional members stand as null at least); the focus
// may stop anywhere; a session record may stop before its trailing optional
// members and is refused at its first further required member.
//
// Every reader takes the value over and answers the record or the first
// fault's sentence; none throws.
#pragma once

#include <optional>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/result.h"
#include "engine/session/explain_request.h"
#include "engine/session/tune_session.h"

namespace gearloom {

Result<ExplainRequest> read_explain_request(Json value);
Result<TuneSession> read_tune_session(Json value);
// Null gives none.
Result<std::optional<Focus>> read_focus(Json value);
Result<AppInfo> read_app_info(Json value);
Result<Bike> read_bike(Json value);
Result<ProfileRef> read_profile_ref(Json value);

// The session's sensor, tables, changes and flags.
Result<Sensor> read_sensor(Json value);
Result<std::vector<TableRef>> read_table_list(Json value);
Result<AxisOut> read_axis_out(Json value);
Result<std::vector<ChangeOut>> read_change_list(Json value);
// Null gives none.
Result<std::optional<LimitOut>> read_limit_out(Json value);
Result<std::vector<FlagOut>> read_flag_list(Json value);
// A unit word as a string, or as the one member of an object whose value is
// null; only the 13 words of kUnitNames, byte for byte.
Result<Unit> read_unit_word(Json value);

// The session's inputs and summary.
Result<Inputs> read_inputs(Json value);
Result<Summary> read_summary(Json value);
Result<std::vector<LogMeta>> read_log_list(Json value);
Result<std::vector<ChannelOut>> read_channel_list(Json value);
Result<FiltersOut> read_filters_out(Json value);
Result<LimitsOut> read_limits_out(Json value);

}  // namespace gearloom
