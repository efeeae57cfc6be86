// The sealed session record: the fingerprints of what went into and out of
// a tune, and its approval sets, as the rider saves them. The seal is the SHA-256
// of the record's compact text in declaration order with an empty hash.
//
// "approvals" lists the open sets, then the applied ones in the order applied,
// each whole (every change with its status) and marked "applied": true after
// its changes; an open set carries no such member.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/file_entry.h"
#include "engine/core/json.h"
#include "engine/tables/approval.h"

namespace gearloom {

struct SessionManifest {
  std::string app;
  std::string app_version;
  std::string profile_version;
  std::string ecu_variant;
  std::uint64_t created_unix = 0;
  std::vector<FileEntry> inputs;
  std::vector<FileEntry> logs;
  std::vector<ApprovalSet> approvals;
  std::vector<ApprovalSet> applied;  // written in "approvals", after the open sets
  std::vector<FileEntry> outputs;
  std::string hash;
};

// The compact text the seal is computed over (declaration order).
std::string session_manifest_text(const SessionManifest& manifest);

// Sets hash to the SHA-256 of the compact text with an empty hash.
void seal_session_manifest(SessionManifest& manifest);

// The reply form (keys sorted).
Json session_manifest_to_json(const SessionManifest& manifest);

}  // namespace gearloom
