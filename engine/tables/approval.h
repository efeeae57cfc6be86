// Approval records: every change an analysis proposes reaches a table only
// through an ApprovalSet, one per analysis run, listing cell by cell the old
// value, the proposed value, why, and whether the rider accepted it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/file_entry.h"
#include "engine/core/heap_optional.h"
#include "engine/core/json.h"
#include "engine/core/result.h"
#include "engine/core/rows.h"
#include "engine/tables/profile.h"

namespace gearloom {

enum class ApprovalStatus { pending, accepted, rejected };
enum class ChangeSource { fuel, smooth, ignition, etv, ignition_advance, afr_target };

// The limit that clamped a change: (kind, value, unit).
struct ChangeLimit {
  std::string kind;
  double value = 0.0;
  std::string unit;
};

// Evidence behind one change; every member is optional.
struct ChangeMeta {
  std::optional<std::uint64_t> samples;
  std::optional<double> afr_measured;
  std::optional<double> afr_target;
  std::optional<double> afr_error_pct;
  std::optional<ChangeLimit> limit;
  std::optional<std::string> etv_reason;
  std::optional<std::string> ign_source;
  std::optional<double> ign_base;
};

struct CellChange {
  std::uint64_t row = 0;
  std::uint64_t col = 0;
  double old = 0.0;
  double proposed = 0.0;
  ChangeSource source = ChangeSource::fuel;
  std::string reason;
  ApprovalStatus status = ApprovalStatus::pending;
  // On the heap: a set may hold a million changes, and many carry no meta.
  HeapOptional<ChangeMeta> meta;
};

struct ApprovalSet {
  std::string id;  // "{prefix}-{n}"
  std::string slot;
  TableKind kind = TableKind::fuel;
  std::uint64_t decimals = 0;
  ChangeSource source = ChangeSource::fuel;
  std::vector<CellChange> changes;  // row-major order
  // The logs a fuel or ignition-advance set was computed from; empty for
  // others.
  std::vector<FileEntry> logs = {};
};

// A message about one cell (row 0, column 0 for the whole table).
struct CellMessage {
  std::uint64_t row = 0;
  std::uint64_t col = 0;
  std::string message;
};

inline void push_cell_refusal(std::vector<CellMessage>& list, CellMessage message) {
  list.push_back(std::move(message));
}

// The changes between an old and a proposed table at `decimals`: cells where
// either value is not finite or the rounded change is under half a unit of
// the last decimal are skipped; proposals are rounded toward the old value.
ApprovalSet build_pending_changes(
    std::string id, std::string slot, TableKind kind, std::uint64_t decimals, ChangeSource source,
    const Rows& old, const Rows& proposed,
    const std::function<std::string(std::size_t, std::size_t)>& reason);

// Replaces every change's meta by the callback's, in change order.
void refresh_change_meta(ApprovalSet& set,
                         const std::function<ChangeMeta(std::size_t, std::size_t)>& meta);

// [{col, message, row}, ...].
Json cell_messages_to_json(const std::vector<CellMessage>& messages);

// A status name, or an object with one member named by a status whose value
// is null. Errors are the JSON reader's description.
Result<ApprovalStatus> read_approval_status(const Json* value);

// Removes every approval set whose slot is `slot`; the others keep their order.
void drop_table_approvals(std::map<std::string, ApprovalSet>& approvals, std::string_view slot);

const char* approval_status_name(ApprovalStatus status);
const char* change_source_name(ChangeSource source);

// Reply form: members sorted by key; meta null when none, limit as
// [kind, value, unit], ign_source/ign_base left out when none.
Json approval_set_to_json(const ApprovalSet& set);
Json cell_change_to_json(const CellChange& change);
Json change_meta_to_json(const ChangeMeta& meta);

}  // namespace gearloom
