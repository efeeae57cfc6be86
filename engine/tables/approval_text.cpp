// Approval sets as reply text, member by member. The members of each object
// are written in ascending byte order of their keys, as write_json orders
// the members of a JSON object.
#include "engine/tables/approval_text.h"

#include <optional>
#include <string_view>

#include "engine/core/json.h"

namespace gearloom {

namespace {

// Bytes of a change besides its reason, and of a meta object, rounded up.
constexpr std::size_t kChangeBytes = 128;
constexpr std::size_t kMetaBytes = 160;

// Callers write the key first, so exactly one value must follow on both paths; an absent number
// becomes null and the key stays in the object.
void write_number_or_null(CompactWriter& w, const std::optional<double>& value) {
  if (value) {
    w.number(*value);
  } else {
    w.null();
  }
}

void write_text_or_null(CompactWriter& w, const std::optional<std::string>& value) {
  if (value) {
    w.string(*value);
  } else {
    w.null();
  }
}

// A present limit is an array read by position: kind, value, unit. Reordering these calls changes
// the meaning for a reader, since no keys name the parts.
void write_limit(CompactWriter& w, const std::optional<ChangeLimit>& limit) {
  if (!limit) {
    w.null();
    return;
  }
  w.begin_array();
  w.string(limit->kind);
  w.number(limit->value);
  w.string(limit->unit);
  w.end_array();
}

void write_change_meta(CompactWriter& w, const ChangeMeta& meta) {
  w.begin_object();
  w.key("afr_error_pct");
  write_number_or_null(w, meta.afr_error_pct);
  w.key("afr_measured");
  write_number_or_null(w, meta.afr_measured);
  w.key("afr_target");
  write_number_or_null(w, meta.afr_target);
  w.key("etv_reason");
  write_text_or_null(w, meta.etv_reason);
  // Unlike the other members, which are written as null when absent, ign_base and ign_source lose
  // their key too. Writing null here would break byte equality with the JSON form.
  if (meta.ign_base) {
    w.key("ign_base");
    w.number(*meta.ign_base);
  }
  if (meta.ign_source) {
    w.key("ign_source");
    w.string(*meta.ign_source);
  }
  w.key("limit");
  write_limit(w, meta.limit);
  w.key("samples");
  if (meta.samples) {
    w.unsigned_integer(*meta.samples);
  } else {
    w.null();
  }
  w.end_object();
}

// Keys are written in the order of the calls, so a new member must go in at its sorted place, not
// at the end.
void write_cell_change(CompactWriter& w, const CellChange& change) {
  w.begin_object();
  w.key("col");
  w.unsigned_integer(change.col);
  w.key("meta");
  if (change.meta) {
    write_change_meta(w, *change.meta);
  } else {
    w.null();
  }
  w.key("old");
  w.number(change.old);
  w.key("proposed");
  w.number(change.proposed);
  w.key("reason");
  w.string(change.reason);
  w.key("row");
  w.unsigned_integer(change.row);
  w.key("source");
  w.string(change_source_name(change.source));
  w.key("status");
  w.string(approval_status_name(change.status));
  w.end_object();
}

}  // namespace

void write_approval_set(CompactWriter& w, const ApprovalSet& set) {
  w.begin_object();
  w.key("changes");
  w.begin_array();
  // Changes keep the order they have in the set; an empty set still gives an empty array.
  for (const CellChange& change : set.changes) write_cell_change(w, change);
  w.end_array();
  w.key("decimals");
  w.unsigned_integer(set.decimals);
  w.key("id");
  w.string(set.id);
  w.key("kind");
  w.string(table_kind_name(set.kind));
  w.key("slot");
  w.string(set.slot);
  w.key("source");
  w.string(change_source_name(set.source));
  w.end_object();
}

std::size_t approval_set_text_size(const ApprovalSet& set) {
  // The first kChangeBytes covers the set's own members. With a 4-byte id, a 3-byte slot and one
  // change with a 20-byte reason and meta, the estimate is 135 + 308 = 443.
  std::size_t bytes = kChangeBytes + set.id.size() + set.slot.size();
  for (const CellChange& change : set.changes) {
    bytes += kChangeBytes + change.reason.size() + (change.meta ? kMetaBytes : 0);
  }
  return bytes;
}

}  // namespace gearloom
