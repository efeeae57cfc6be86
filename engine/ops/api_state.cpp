// The "state" snapshot: a summary of the whole engine state that the page
// redraws from after every change. Reads only.
#include <algorithm>
#include <cmath>

#include "engine/garage/garage_account.h"
#include "engine/garage/garage_list.h"
#include "engine/ops/api.h"
#include "engine/tables/approval_apply.h"

namespace gearloom {

namespace {

constexpr const char* kAppVersion = "0.1.3";
constexpr double kSameCell = 1e-9;

// Cells whose edited value differs from the loaded one; null without edits.
Json count_approved_cells(const TableSlot& slot) {
  if (!slot.edited) return nullptr;
  const Rows& loaded = slot.pasted.values;
  const Rows& edited = *slot.edited;
  std::uint64_t changed = 0;
  std::size_t rows = std::min(loaded.size(), edited.size());
  for (std::size_t r = 0; r < rows; ++r) {
    std::size_t cols = std::min(loaded[r].size(), edited[r].size());
    for (std::size_t c = 0; c < cols; ++c) {
      if (std::fabs(edited[r][c] - loaded[r][c]) > kSameCell) ++changed;
    }
  }
  return changed;
}

Json table_summary(const std::string& name, const TableSlot& slot) {
  Json out = Json::object();
  out["approved"] = slot.edited.has_value();
  out["approved_cells"] = count_approved_cells(slot);
  out["axes_source"] = slot.axes ? Json(slot.axes->source) : Json(nullptr);
  out["cols"] = slot.pasted.cols;
  out["has_axes"] = slot.axes.has_value();
  out["instance"] = slot.instance ? Json(*slot.instance) : Json(nullptr);
  out["layout"] = paste_layout_label(slot.pasted.layout.kind);
  out["rows"] = slot.pasted.rows;
  out["slot"] = name;
  out["table_id"] = slot.table_id;
  return out;
}

Json log_summary(const ImportedLog& log) {
  Json headers = Json::array();
  for (const std::string& name : log.data.channels) headers.push_back(name);
  Json out = Json::object();
  out["headers"] = std::move(headers);
  out["map"] = channel_map_to_json(log.map);
  out["name"] = log.data.name;
  out["samples"] = static_cast<std::uint64_t>(log.data.time.size());
  out["sha256"] = log.file.sha256;
  return out;
}

// The set's counts, and how many of its accepted changes the table has
// moved away from since (apply refuses each of them): a set with any can
// no longer be used as it stands.
Json approval_summary(const ApprovalSet& set, const TableMap& tables) {
  std::uint64_t accepted = 0;
  std::uint64_t rejected = 0;
  for (const CellChange& change : set.changes) {
    if (change.status == ApprovalStatus::accepted) ++accepted;
    if (change.status == ApprovalStatus::rejected) ++rejected;
  }
  const auto slot = tables.find(set.slot);
  Json out = Json::object();
  out["accepted"] = accepted;
  out["changed_since"] =
      slot == tables.end() ? 0 : count_changed_since(current_table_rows(slot->second), set);
  out["id"] = set.id;
  out["pending"] = static_cast<std::uint64_t>(set.changes.size()) - accepted - rejected;
  out["rejected"] = rejected;
  out["slot"] = set.slot;
  out["source"] = change_source_name(set.source);
  return out;
}

// Whether the Garage's last push is on record as failed.
bool last_sync_failed(const GarageState& garage) {
  if (!garage.last_sync || !garage.last_sync->is_object()) return false;
  auto ok = garage.last_sync->find("ok");
  return ok != garage.last_sync->end() && ok->is_boolean() && !ok->get<bool>();
}

}  // namespace

Json snapshot_engine_state(const EngineState& state) {
  Json tables = Json::object();
  for (const auto& [name, slot] : state.tables) tables[name] = table_summary(name, slot);
  Json logs = Json::array();
  for (const ImportedLog& log : state.logs) logs.push_back(log_summary(log));
  Json approvals = Json::array();
  for (const auto& [id, set] : state.approvals) {
    approvals.push_back(approval_summary(set, state.tables));
  }

  Json out = Json::object();
  out["app_version"] = kAppVersion;
  out["approvals"] = std::move(approvals);
  out["cg_picked"] = state.garage.picked ? Json(*state.garage.picked) : Json(nullptr);
  out["garage"] = Json{{"make", state.bike.make},
                       {"model", state.bike.model},
                       {"year", state.bike.year ? Json(*state.bike.year) : Json(nullptr)}};
  out["garage_synced"] = state.garage.pulled;
  out["garage_sync_failed"] = last_sync_failed(state.garage);
  out["garage_unsynced"] = static_cast<std::uint64_t>(count_unsynced(state.garage));
  // Only while other accounts' changes wait here.
  if (Json waiting = waiting_view(state.garage); !waiting.empty()) {
    out["garage_waiting"] = std::move(waiting);
  }
  out["logs"] = std::move(logs);
  out["profile_version"] = state.profile.profile_version;
  out["session_format"] = static_cast<std::uint64_t>(state.session_format) + 1;
  out["tables"] = std::move(tables);
  out["variant"] = state.variant;
  return out;
}

EngineReply op_state(EngineState& state, const Json& /*args*/) {
  return EngineReply::of(snapshot_engine_state(state));
}

}  // namespace gearloom
