// The spark model operations over a presets document given as text. The
// operation table passes the built-in document; a document that does not
// parse throws std::logic_error out of the operation.
#pragma once

#include <string_view>

#include "engine/ops/api.h"

namespace gearloom {

EngineReply spark_table_over(EngineState& state, const Json& args, std::string_view presets_text);
EngineReply spark_select_over(EngineState& state, const Json& args, std::string_view presets_text);
EngineReply spark_presets_over(EngineState& state, const Json& args, std::string_view presets_text);
EngineReply spark_estimate_over(EngineState& state, const Json& args,
                                std::string_view presets_text);

}  // namespace gearloom
