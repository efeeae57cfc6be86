// Session records: fingerprints of what went into and out of a tune, and the
// sealed record of a whole tune that the rider saves. The seal is the SHA-256
// of the record's compact text in declaration order with an empty hash.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/approval.h"
#include "engine/json.h"

namespace gearloom {

// One fingerprint: a name, the SHA-256 as 64 lower-case hex digits, a size.
struct FileEntry {
  std::string name;
  std::string sha256;
  std::uint64_t bytes = 0;
};

struct EngineState;

struct SessionManifest {
  std::string app;
  std::string app_version;
  std::string profile_version;
  std::string ecu_variant;
  std::uint64_t created_unix = 0;
  std::vector<FileEntry> inputs;
  std::vector<FileEntry> logs;
  std::vector<ApprovalSet> approvals;
  std::vector<FileEntry> outputs;
  std::string hash;
};

// The record of the engine state, not yet sealed.
SessionManifest build_session_manifest(const EngineState& state, std::uint64_t created_unix);

// The compact text the seal is computed over (declaration order).
std::string session_manifest_text(const SessionManifest& manifest);

// Sets hash to the SHA-256 of the compact text with an empty hash.
void seal_session_manifest(SessionManifest& manifest);

// The reply form (keys sorted).
Json session_manifest_to_json(const SessionManifest& manifest);

}  // namespace gearloom
