// The compact text form of the tune-session document: no white space, every
// record's members in declaration order, absent optional members left out,
// non-finite numbers as null. The explanation request is measured and sent
// in this form.
#pragma once

#include <string>

#include "engine/core/json.h"
#include "engine/session/tune_session.h"

namespace gearloom {

// Writes the document as one value at the writer's position.
void encode_tune_session(CompactWriter& w, const TuneSession& session);

// The document alone as compact text.
std::string encode_tune_session_text(const TuneSession& session);

}  // namespace gearloom
