// Cost: listing is linear in the changes; a budget sorts positions once
// (n log n); only the kept changes are written out.
#include "engine/ops/tune_changes.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "engine/core/fmt.h"
#include "engine/ops/tune_count.h"
#include "engine/ops/tune_tables.h"
#include "engine/session/tune_session_check.h"

namespace gearloom {

namespace {

// Turns approval sets into the changes of the tune-session document in three steps: list the
// entries that may enter, cut the list to the budget, then describe each one kept. The entries are
// bare pointers into the sets, so the sets and their change lists must stay alive and unaltered
// until the last description is written. A change may carry no metadata, which the helpers receive
// as a null pointer and answer with a plain reason, no evidence or no limit.
const ChangeMeta* meta_of(const CellChange& change) {
  return change.meta ? &*change.meta : nullptr;
}

bool is_advance(const ApprovalSet& set, const CellChange& change) {
  // Only a strict rise counts; a retard or an unchanged cell from the same source needs no base or
  // source to enter.
  return set.source == ChangeSource::ignition_advance && change.proposed - change.old > 0.0;
}

// An advance enters only with the base it was pinned to and a known source.
bool is_explainable_advance(const ChangeMeta* meta) {
  return meta != nullptr && meta->ign_base && meta->ign_source &&
         is_advance_source(*meta->ign_source);
}

std::string change_reason(ChangeSource source, const ChangeMeta* meta, double delta) {
  switch (source) {
    case ChangeSource::fuel:
      return "fuel_from_logs";
    case ChangeSource::smooth:
      return "smoothing";
    case ChangeSource::ignition:
      return "ignition_outlier";
    case ChangeSource::etv:
      return meta != nullptr && meta->etv_reason ? *meta->etv_reason : "etv_monotonic";
    case ChangeSource::ignition_advance:
      // A delta of 0 is named a retard.
      return delta > 0.0 ? "ignition_advance" : "ignition_retard";
    case ChangeSource::afr_target:
      break;
  }
  return "";
}

std::optional<LimitOut> change_limit(const ApprovalSet& set, const ChangeMeta* meta,
                                     const std::optional<SmoothConfig>& smooth) {
  // The limit recorded with the change goes before the smoothing settings, which are those the
  // caller passes in and not part of the set.
  if (meta != nullptr && meta->limit) {
    const ChangeLimit& limit = *meta->limit;
    return LimitOut{limit.kind, limit.value, limit.unit == "deg" ? Unit::deg : Unit::pct};
  }
  if (set.source == ChangeSource::smooth && smooth) {
    return LimitOut{"max_delta", smooth->max_change_abs, kind_unit(set.kind)};
  }
  return std::nullopt;
}

std::optional<double> within(const std::optional<double>& value, double low, double high) {
  // NaN fails both comparisons, so it is left out like a value outside the range.
  if (value && *value >= low && *value <= high) return value;
  return std::nullopt;
}

void copy_evidence(const ChangeMeta& meta, ChangeOut& out) {
  if (meta.samples) out.samples = to_document_count(*meta.samples);
  out.afr_measured = within(meta.afr_measured, 5.0, 25.0);
  out.afr_target = within(meta.afr_target, 5.0, 25.0);
  out.afr_error_pct = within(meta.afr_error_pct, -100.0, 100.0);
}

// NaN ranks below every number; otherwise the larger key first.
bool ranks_above(double a, double b) {
  // Two NaN keys must compare as equal, since the sort needs a strict order; testing a first gives
  // false for that pair.
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a > b;
}

}  // namespace

void list_set_changes(const ApprovalSet& set, bool applied, std::vector<ChangeEntry>& out) {
  for (const CellChange& change : set.changes) {
    if (change.status == ApprovalStatus::rejected) continue;
    // In an applied set a change still pending is left out too, because it never reached the
    // table.
    if (applied && change.status != ApprovalStatus::accepted) continue;
    if (is_advance(set, change) && !is_explainable_advance(meta_of(change))) continue;
    out.push_back(ChangeEntry{&set, &change});
  }
}

double change_rank_key(double before, double after) {
  const double delta = after - before;
  // The percentage dominates and the plain delta settles ties: 10 to 11 gives 10,000,001 and 20 to
  // 22 gives 10,000,002, both 10 percent. A change from 0 to 5 gives just 5, so changes from zero
  // rank low.
  const double relative = before != 0.0 ? std::fabs(delta / before * 100.0) * 1'000'000.0 : 0.0;
  return relative + std::fabs(delta);
}

std::vector<std::size_t> largest_positions(const std::vector<double>& keys, std::size_t budget) {
  std::vector<std::size_t> order(keys.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Past this line the budget is smaller than the list, so the resize below only ever shortens it.
  if (budget >= keys.size()) return order;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return ranks_above(keys[a], keys[b]); });
  order.resize(budget);
  // Puts the survivors back in list order: keys 5, 1, 9 with a budget of 2 rank as positions 2, 0
  // and are returned as 0, 2.
  std::sort(order.begin(), order.end());
  return order;
}

void keep_largest_changes(std::vector<ChangeEntry>& entries, std::size_t budget) {
  if (entries.size() <= budget) return;
  std::vector<double> keys(entries.size());
  std::transform(entries.begin(), entries.end(), keys.begin(), [](const ChangeEntry& entry) {
    return change_rank_key(entry.change->old, entry.change->proposed);
  });
  const std::vector<std::size_t> kept = largest_positions(keys, budget);
  std::vector<ChangeEntry> out;
  out.reserve(kept.size());
  for (const std::size_t position : kept) out.push_back(entries[position]);
  entries = std::move(out);
}

ChangeOut describe_change(const ChangeEntry& entry, std::size_t number, const std::string& table_id,
                          const std::optional<SmoothConfig>& smooth) {
  const ApprovalSet& set = *entry.set;
  const CellChange& change = *entry.change;
  const ChangeMeta* meta = meta_of(change);
  ChangeOut out;
  out.id = "c" + fmt_uint(number);
  out.table_id = table_id;
  out.row = to_document_count(change.row);
  out.col = to_document_count(change.col);
  out.before = change.old;
  out.after = change.proposed;
  out.delta = change.proposed - change.old;
  // A percentage of zero has no meaning, so for an old value of 0 the field keeps its initial
  // state.
  if (change.old != 0.0) out.delta_pct = out.delta / change.old * 100.0;
  out.reason = change_reason(set.source, meta, out.delta);
  if (meta != nullptr) copy_evidence(*meta, out);
  // An advance is given the fixed step of 0.5 degrees here, even when its metadata records another
  // limit.
  out.limit = is_advance(set, change) ? LimitOut{"max_step_advance", 0.5, Unit::deg}
                                      : change_limit(set, meta, smooth);
  if (set.source == ChangeSource::ignition_advance && meta != nullptr) {
    out.base = meta->ign_base;
    // The base is copied as it is, but the source is written only when is_change_source accepts
    // it.
    if (meta->ign_source && is_change_source(*meta->ign_source)) out.source = meta->ign_source;
  }
  return out;
}

}  // namespace gearloom
