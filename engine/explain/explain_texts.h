// The fixed texts of the explanation screen: the privacy notice that says what
// an explanation request sends and to whom, the outside provider behind the
// tuning service, and the crew chiefs that voice an answer (the same list the
// request builder checks a chosen name against). Nothing here reads state or
// fails; each call builds a new value. The default crew chief is
// kDefaultCrewChief (crew_chiefs.h).
#pragma once

#include <string>
#include <string_view>

#include "engine/core/json.h"
#include "engine/explain/crew_chiefs.h"

namespace gearloom {

inline constexpr std::string_view kPrivacyTitle = "Halvex AI tune explanations";
inline constexpr std::string_view kExplainProvider = "xAI";

// The privacy notice: one paragraph, its sentences joined by single blanks.
std::string format_privacy_text();

// The crew-chief names as a JSON array of strings, in list order.
Json list_crew_chiefs();

}  // namespace gearloom
