// The JSON value form of the tune-session document, as engine replies carry
// it: one object per record, members in ascending byte order (the order of
// every engine value), absent optional members left out, non-finite numbers
// written as null by the engine's writer, units as their names. Writing
// cannot fail.
#pragma once

#include <vector>

#include "engine/core/json.h"
#include "engine/session/tune_session.h"

namespace gearloom {

Json write_tune_session(const TuneSession& session);

// The member writers, one per member of the document.
Json write_session_bike(const Bike& bike);
Json write_session_sensor(const Sensor& sensor);
Json write_session_tables(const std::vector<TableRef>& tables);
Json write_session_changes(const std::vector<ChangeOut>& changes);
Json write_session_flags(const std::vector<FlagOut>& flags);
Json write_session_inputs(const Inputs& inputs);
Json write_session_summary(const Summary& summary);

}  // namespace gearloom
