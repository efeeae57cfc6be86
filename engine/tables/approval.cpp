// JSON form of approval sets, their changes and the evidence behind them.
#include "engine/tables/approval.h"

#include <cmath>
#include <cstdint>
#include <optional>

namespace gearloom {

// Builds the list of pending changes between two tables and converts approval records to JSON.
// build_pending_changes sends each cell through rounded_proposal, once to count and once to fill;
// refresh_change_meta can then attach evidence, and the _to_json functions nest set, change and
// meta. read_approval_status goes the other way and matches against the names approval_status_name
// writes, so written and accepted spellings stay the same.
const char* approval_status_name(ApprovalStatus status) {
  switch (status) {
    case ApprovalStatus::pending:
      return "pending";
    case ApprovalStatus::accepted:
      return "accepted";
    case ApprovalStatus::rejected:
      return "rejected";
  }
  // Reached only by a value outside the enumerators, since each case returns. Leaving out a
  // default label lets compilers warn when a new enumerator has no case.
  return "pending";
}

// A new source needs its own case here, or it is reported as "fuel" by the last line.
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

// Compares the slot inside each set, not the map key, so several sets can go at once. The view
// must not point into a set held by this map, because erasing that set would end the text it
// refers to.
void drop_table_approvals(std::map<std::string, ApprovalSet>& approvals, std::string_view slot) {
  std::erase_if(approvals, [&](const auto& entry) { return entry.second.slot == slot; });
}

namespace {

// None becomes null and the key stays, unlike put_optional in the session writer, which drops the
// key.
Json optional_number(const std::optional<double>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json optional_text(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

Json change_meta_to_json(const ChangeMeta& meta) {
  Json out = Json::object();
  out["samples"] = meta.samples ? Json(*meta.samples) : Json(nullptr);
  out["afr_measured"] = optional_number(meta.afr_measured);
  out["afr_target"] = optional_number(meta.afr_target);
  out["afr_error_pct"] = optional_number(meta.afr_error_pct);
  if (meta.limit) {
    // Positional form, so the order matters: a limit of kind "cap", value 8 and unit "%" becomes
    // ["cap", 8.0, "%"].
    out["limit"] = Json::array({meta.limit->kind, meta.limit->value, meta.limit->unit});
  } else {
    out["limit"] = nullptr;
  }
  out["etv_reason"] = optional_text(meta.etv_reason);
  if (meta.ign_source) out["ign_source"] = *meta.ign_source;
  if (meta.ign_base) out["ign_base"] = *meta.ign_base;
  return out;
}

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

// The set's logs are not part of this form; they have to be read from the set itself.
Json approval_set_to_json(const ApprovalSet& set) {
  Json changes = Json::array();
  for (const CellChange& change : set.changes) changes.push_back(cell_change_to_json(change));
  Json out = Json::object();
  out["id"] = set.id;
  out["slot"] = set.slot;
  out["kind"] = table_kind_name(set.kind);
  out["decimals"] = set.decimals;
  out["source"] = change_source_name(set.source);
  // Moved because the list can be very long; changes must not be used after this line.
  out["changes"] = std::move(changes);
  return out;
}

}  // namespace gearloom

namespace gearloom {

namespace {

// The proposal of a change from `old` to `proposed` rounded toward the old
// value at the set's decimals (scale p, half a unit h); none when either is
// not finite or the cell does not change.
std::optional<double> rounded_proposal(double old, double proposed, double p, double h) {
  if (!std::isfinite(old) || !std::isfinite(proposed)) return std::nullopt;
  // Equal values must stop here, because rounding alone could invent a change: at one decimal an
  // unchanged 1.24 would go through ceil to 1.3, which is 0.06 away and passes the half-unit test.
  if (std::fabs(proposed - old) < 1e-12) return std::nullopt;
  // A rise is rounded down and a fall up: from 10.0 at one decimal, 10.37 becomes 10.3 and 9.63
  // becomes 9.7. The 1e-9 absorbs binary error: 0.29 * 100 comes out just under 29 and would
  // otherwise floor to 28.
  const double g =
      proposed > old ? std::floor(proposed * p + 1e-9) : std::ceil(proposed * p - 1e-9);
  const double q = g / p;
  // Drops a step that rounding has used up: 10.0 to 10.07 at one decimal rounds back to 10.0.
  if (std::fabs(q - old) < h) return std::nullopt;
  return q;
}

}  // namespace

// Two passes over the cells: the first counts the changes, so the list is
// allocated once at its size (a change is large; growing would copy them all).
ApprovalSet build_pending_changes(
    std::string id, std::string slot, TableKind kind, std::uint64_t decimals, ChangeSource source,
    const Rows& old, const Rows& proposed,
    const std::function<std::string(std::size_t, std::size_t)>& reason) {
  const int d = static_cast<int>(static_cast<std::int32_t>(decimals));
  const double p = std::pow(10.0, d);
  // For 2 decimals p is 100 and h is 0.005.
  const double h = 0.5 * std::pow(10.0, -d);
  ApprovalSet set{std::move(id), std::move(slot), kind, decimals, source, {}};
  std::size_t count = 0;
  for (std::size_t r = 0; r < old.size(); ++r) {
    for (std::size_t c = 0; c < old[r].size(); ++c) {
      // The checked at() throws when proposed lacks a cell that old has, which is why the second
      // pass can index without checks.
      count += rounded_proposal(old[r][c], proposed.at(r).at(c), p, h).has_value();
    }
  }
  set.changes.reserve(count);
  for (std::size_t r = 0; r < old.size(); ++r) {
    for (std::size_t c = 0; c < old[r].size(); ++c) {
      // Must be the same call as in the counting pass, or the reserved size no longer fits.
      const std::optional<double> q = rounded_proposal(old[r][c], proposed[r][c], p, h);
      if (!q) continue;
      CellChange& change = set.changes.emplace_back();
      change.row = r;
      change.col = c;
      change.old = old[r][c];
      change.proposed = *q;
      change.source = source;
      // The callback runs only for cells that are kept. Status and meta stay at their defaults,
      // pending and none.
      change.reason = reason(r, c);
    }
  }
  return set;
}

void refresh_change_meta(ApprovalSet& set,
                         const std::function<ChangeMeta(std::size_t, std::size_t)>& meta) {
  // Only meta is assigned, so a status already given to a change survives.
  for (CellChange& change : set.changes) change.meta = meta(change.row, change.col);
}

Json cell_messages_to_json(const std::vector<CellMessage>& messages) {
  Json out = Json::array();
  for (const CellMessage& m : messages) {
    out.push_back(Json{{"row", m.row}, {"col", m.col}, {"message", m.message}});
  }
  return out;
}

namespace {

constexpr ApprovalStatus kStatuses[] = {ApprovalStatus::pending, ApprovalStatus::accepted,
                                        ApprovalStatus::rejected};

// The match is exact and case-sensitive: "Accepted" is an error.
Result<ApprovalStatus> status_named(const std::string& name) {
  for (ApprovalStatus status : kStatuses) {
    if (name == approval_status_name(status)) return status;
  }
  return make_error("unknown variant `" + name +
                    "`, expected one of `pending`, `accepted`, `rejected`");
}

}  // namespace

Result<ApprovalStatus> read_approval_status(const Json* value) {
  static const Json kMissing(nullptr);
  // Both arms are lvalues, so no copy is made. A null pointer is handled like a JSON null and ends
  // in the type error at the bottom.
  const Json& given = value ? *value : kMissing;  // borrowed: the argument can be large
  if (given.is_string()) return status_named(given.get_ref<const std::string&>());
  // {"accepted": null} reads as accepted, {"accepted": 1} is a type error, and an object with two
  // members falls through to the last error. The name is checked before the value, so an unknown
  // name is reported first.
  if (given.is_object() && given.size() == 1) {
    auto member = given.begin();
    Result<ApprovalStatus> status = status_named(member.key());
    if (!status) return status;
    if (!member.value().is_null()) return make_error(invalid_type_text(member.value(), "unit"));
    return status;
  }
  return make_error(invalid_type_text(given, "enum ApprovalStatus"));
}

}  // namespace gearloom
