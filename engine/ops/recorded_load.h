// Loading a recorded reference table into the engine state: the table is
// rendered through the paste parser and stored in its slot like a paste.
#pragma once

#include <string_view>

#include "engine/core/json.h"
#include "engine/core/result.h"
#include "engine/ops/state.h"
#include "engine/tables/recorded.h"

namespace gearloom {

// The load of "table.load_recorded" from a given document: finds the table,
// checks the profile and the ECU variant, renders it and only then changes the
// state (approval sets of the slot dropped, base ignition map pinned once,
// slot stored). Errors: "No recorded values for '{}'", "{} is reference only:
// {}", "The recorded {} is from ECU variant {}; set the ECU variant to {} first
// (current: {})" or render_recorded_as_paste's message.
Result<Json> load_recorded_table(EngineState& state, const RecordedDocument& document,
                                 std::string_view table_id);

}  // namespace gearloom
