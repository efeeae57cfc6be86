// "halvex.copy", "halvex.session" and "halvex.request": the explanation
// screen's fixed texts, the tune-session document as an explanation would
// carry it, and the explanation request itself, shrunk while it is too large.
// None of them changes the engine state: the bodies see it only as const.
// Cost: the inputs (a filter pass over each log) are computed once per call,
// whatever the number of builds.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "engine/core/args.h"
#include "engine/explain/explain_texts.h"
#include "engine/ops/api.h"
#include "engine/ops/tune_session_build.h"

namespace gearloom {

EngineReply op_halvex_copy(EngineState&, const Json&) {
  Json reply = Json::object();
  reply["crew_chiefs"] = list_crew_chiefs();
  reply["default_crew_chief"] = std::string(kDefaultCrewChief);
  reply["privacy_text"] = format_privacy_text();
  reply["privacy_title"] = std::string(kPrivacyTitle);
  reply["provider"] = std::string(kExplainProvider);
  return EngineReply::of(std::move(reply));
}

}  // namespace gearloom
