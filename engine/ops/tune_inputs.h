// The inputs member of the tune-session document: what the analyses ran on
// (one LogMeta per imported log, at most twelve) and with (the sample filters
// and the limits). It depends on neither the table the rider narrows to nor
// the change budget, so an operation computes it once and every build of
// that operation shares it. Reads the state only.
//
// Cost: one pass of the sample filter over each of the first twelve logs and
// a median by selection over the kept samples' rpm; nothing is kept.
#pragma once

#include <string_view>

#include "engine/ops/state.h"
#include "engine/session/tune_session.h"

namespace gearloom {

// The document's logs, filters and limits for the state as it is.
Inputs build_tune_inputs(const EngineState& state);

// Whether a channel name may leave the PC: not a location (a word of gps,
// lat, lon, lng, latitude, longitude, position, location, words split at
// every character other than ASCII letters, digits and "_") and not private
// by the XML reader's rule (rider, driver, weight, VIN, ...).
bool is_shareable_channel_name(std::string_view name);

}  // namespace gearloom
