// Construction of the engine state and the one identifier counter.
#include "engine/ops/state.h"

#include "engine/core/fmt.h"

namespace gearloom {

// Builds the state and keeps its linked parts in step: approval sets go together with the ignition
// histories that refer to them, and one counter numbers the ids of every prefix.
EngineState make_engine_state() {
  EngineState state;
  state.profile = parse_embedded_profile();
  return state;
}

void drop_slot_approvals(EngineState& state, std::string_view slot) {
  drop_table_approvals(state.approvals, slot);
  // Must follow the removal of the sets: a history is dropped because its set id is no longer
  // found. The pending map is keyed by slot, so there the id is the value.
  std::erase_if(state.ignition_set_memory,
                [&](const auto& entry) { return !state.approvals.contains(entry.first); });
  std::erase_if(state.ignition_pending_set,
                [&](const auto& entry) { return !state.approvals.contains(entry.second); });
}

std::string next_numbered_id(EngineState& state, std::string_view prefix) {
  std::string id = fill("{}-{}", {prefix, fmt_uint(state.next_id)});
  ++state.next_id;
  return id;
}

std::set<std::string_view> applied_log_hashes(const EngineState& state, const std::string& slot) {
  std::set<std::string_view> hashes;
  if (const auto applied = state.applied_logs.find(slot); applied != state.applied_logs.end()) {
    for (const FileEntry& file : applied->second) hashes.insert(file.sha256);
  }
  return hashes;
}

}  // namespace gearloom
