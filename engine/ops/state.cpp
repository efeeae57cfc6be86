// Construction of the engine state and the one identifier counter.
#include "engine/ops/state.h"

#include "engine/core/fmt.h"

namespace gearloom {

EngineState make_engine_state() {
  EngineState state;
  state.profile = parse_embedded_profile();
  return state;
}

std::string next_numbered_id(EngineState& state, std::string_view prefix) {
  std::string id = fill("{}-{}", {prefix, fmt_uint(state.next_id)});
  ++state.next_id;
  return id;
}

}  // namespace gearloom
