// The session record of the engine state.
#include "engine/ops/session_export.h"

namespace gearloom {

namespace {

// Copies what a session record keeps out of the engine state into one manifest; the state stays as
// it was and the creation time comes from the caller.
constexpr const char* kAppName = "Corvantis Gearloom";
constexpr const char* kAppVersion = "0.1.3";

}  // namespace

SessionManifest build_session_manifest(const EngineState& state, std::uint64_t created_unix) {
  SessionManifest m;
  m.app = kAppName;
  m.app_version = kAppVersion;
  m.profile_version = state.profile.profile_version;
  m.ecu_variant = state.variant;
  m.created_unix = created_unix;
  for (const auto& [name, slot] : state.tables) m.inputs.push_back({name, slot.sha256, 0});
  for (const ImportedLog& log : state.logs) m.logs.push_back(log.file);
  // The map walks its ids as text, so an id ending in -10 comes before one ending in -2.
  for (const auto& [id, set] : state.approvals) m.approvals.push_back(set);
  m.applied = state.applied_sets;
  m.outputs = state.outputs;
  return m;
}

}  // namespace gearloom
