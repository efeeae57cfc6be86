// The member readers of the tune-session records, shared by the files that
// read the session's parts (session_tables_read.cpp, session_inputs_read.cpp)
// and the request's top (explain_request_read.cpp).
#pragma once

#include <optional>
#include <vector>

#include "shell/explain/explain_reading.h"

namespace gearloom {

Fault take_sensor(Json& value, Sensor& out);
Fault take_table_list(Json& value, std::vector<TableRef>& out);
Fault take_axis_out(Json& value, AxisOut& out);
Fault take_change_list(Json& value, std::vector<ChangeOut>& out);
Fault take_optional_limit_out(Json& value, std::optional<LimitOut>& out);
Fault take_flag_list(Json& value, std::vector<FlagOut>& out);

Fault take_inputs(Json& value, Inputs& out);
Fault take_summary(Json& value, Summary& out);
Fault take_log_list(Json& value, std::vector<LogMeta>& out);
Fault take_channel_list(Json& value, std::vector<ChannelOut>& out);
Fault take_filters_out(Json& value, FiltersOut& out);
Fault take_limits_out(Json& value, LimitsOut& out);

// The reader's answer as a Result.
template <class T, Fault (*Take)(Json&, T&)>
Result<T> read_taken(Json value) {
  T out{};
  if (Fault fault = Take(value, out)) return std::move(*fault);
  return out;
}

}  // namespace gearloom
