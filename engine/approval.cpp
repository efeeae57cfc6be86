// JSON form of approval sets, their changes and the evidence behind them.
#include "engine/approval.h"

#include <cmath>

namespace gearloom {

const char* approval_status_name(ApprovalStatus status) {
  switch (status) {
    case ApprovalStatus::pending:
      return "pending";
    case ApprovalStatus::accepted:
      return "accepted";
    case ApprovalStatus::rejected:
      return "rejected";
  }
  // A value that matches no case reads as pending, so it is not reported as a decision.
  return "pending";
}

const char* change_source_name(ChangeSource source) {
  switch (source) {
    case ChangeSource::fuel:
      return "fuel";
    case ChangeSource::smooth:
      return "smooth";
    case ChangeSource::ignition:
      return "ignition";
    case ChangeSource::etv:
      return "etv";
    case ChangeSource::ignition_advance:
      return "ignition_advance";
    case ChangeSource::afr_target:
      return "afr_target";
  }
  return "fuel";
}

// Matches the slot stored inside each set, not the map key, so several sets for one slot all go in
// one call. A slot without sets leaves the map unchanged.
void drop_table_approvals(std::map<std::string, ApprovalSet>& approvals, std::string_view slot) {
  std::erase_if(approvals, [&](const auto& entry) { return entry.second.slot == slot; });
}

namespace {

Json optional_number(const std::optional<double>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json optional_text(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

// Two conventions for absent evidence: the general fields keep their key and hold null, while
// "ign_source" and "ign_base" are left out entirely.
Json change_meta_to_json(const ChangeMeta& meta) {
  Json out = Json::object();
  out["samples"] = meta.samples ? Json(*meta.samples) : Json(nullptr);
  out["afr_measured"] = optional_number(meta.afr_measured);
  out["afr_target"] = optional_number(meta.afr_target);
  out["afr_error_pct"] = optional_number(meta.afr_error_pct);
  // The limit is written as a positional array of kind, value and unit, so a reader depends on
  // that order.
  if (meta.limit) {
    out["limit"] = Json::array({meta.limit->kind, meta.limit->value, meta.limit->unit});
  } else {
    out["limit"] = nullptr;
  }
  out["etv_reason"] = optional_text(meta.etv_reason);
  // A reader has to test for these two keys before using them, because a change without them has
  // no such member.
  if (meta.ign_source) out["ign_source"] = *meta.ign_source;
  if (meta.ign_base) out["ign_base"] = *meta.ign_base;
  return out;
}

// The change carries its own source and status, so changes within one set can differ in both.
// Without evidence "meta" is a plain null, not an object full of nulls.
Json cell_change_to_json(const CellChange& change) {
  Json out = Json::object();
  out["row"] = change.row;
  out["col"] = change.col;
  out["old"] = change.old;
  out["proposed"] = change.proposed;
  out["source"] = change_source_name(change.source);
  out["reason"] = change.reason;
  out["status"] = approval_status_name(change.status);
  out["meta"] = change.meta ? change_meta_to_json(*change.meta) : Json(nullptr);
  return out;
}

// The changes keep the order they have in the set, so a position in the array is also the position
// in `set.changes`. The set's "source" is written beside them and is not derived from theirs.
Json approval_set_to_json(const ApprovalSet& set) {
  Json changes = Json::array();
  for (const CellChange& change : set.changes) changes.push_back(cell_change_to_json(change));
  Json out = Json::object();
  out["id"] = set.id;
  out["slot"] = set.slot;
  out["kind"] = table_kind_name(set.kind);
  out["decimals"] = set.decimals;
  out["source"] = change_source_name(set.source);
  out["changes"] = std::move(changes);
  return out;
}

}  // namespace gearloom
