// The session record of the engine state: what went into the tune (the held
// tables and the imported logs), the approval sets, open and applied, and
// what was copied out.
#pragma once

#include <cstdint>

#include "engine/ops/state.h"
#include "engine/session/session.h"

namespace gearloom {

// The record of the engine state, not yet sealed.
SessionManifest build_session_manifest(const EngineState& state, std::uint64_t created_unix);

}  // namespace gearloom
