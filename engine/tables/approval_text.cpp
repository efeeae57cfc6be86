// Approval sets as reply text, member by member. The members of each object
// are written in ascending byte order of their keys, as write_json orders
// the members of a JSON object; keys are fixed texts that need no escape.
#include "engine/tables/approval_text.h"

#include <optional>
#include <string_view>

#include "engine/core/fmt.h"
#include "engine/core/json.h"

namespace gearloom {

namespace {

// Bytes of a change besides its reason, and of a meta object, rounded up.
constexpr std::size_t kChangeBytes = 128;
constexpr std::size_t kMetaBytes = 160;

void append_number_or_null(std::string& out, const std::optional<double>& value) {
  if (value) {
    append_json_number(out, *value);
  } else {
    out += "null";
  }
}

void append_text_or_null(std::string& out, const std::optional<std::string>& value) {
  if (value) {
    append_json_string(out, *value);
  } else {
    out += "null";
  }
}

void append_limit(std::string& out, const std::optional<ChangeLimit>& limit) {
  if (!limit) {
    out += "null";
    return;
  }
  out += '[';
  append_json_string(out, limit->kind);
  out += ',';
  append_json_number(out, limit->value);
  out += ',';
  append_json_string(out, limit->unit);
  out += ']';
}

void append_change_meta(std::string& out, const ChangeMeta& meta) {
  out += "{\"afr_error_pct\":";
  append_number_or_null(out, meta.afr_error_pct);
  out += ",\"afr_measured\":";
  append_number_or_null(out, meta.afr_measured);
  out += ",\"afr_target\":";
  append_number_or_null(out, meta.afr_target);
  out += ",\"etv_reason\":";
  append_text_or_null(out, meta.etv_reason);
  if (meta.ign_base) {
    out += ",\"ign_base\":";
    append_json_number(out, *meta.ign_base);
  }
  if (meta.ign_source) {
    out += ",\"ign_source\":";
    append_json_string(out, *meta.ign_source);
  }
  out += ",\"limit\":";
  append_limit(out, meta.limit);
  out += ",\"samples\":";
  out += meta.samples ? fmt_uint(*meta.samples) : "null";
  out += '}';
}

void append_cell_change(std::string& out, const CellChange& change) {
  out += "{\"col\":";
  out += fmt_uint(change.col);
  out += ",\"meta\":";
  if (change.meta) {
    append_change_meta(out, *change.meta);
  } else {
    out += "null";
  }
  out += ",\"old\":";
  append_json_number(out, change.old);
  out += ",\"proposed\":";
  append_json_number(out, change.proposed);
  out += ",\"reason\":";
  append_json_string(out, change.reason);
  out += ",\"row\":";
  out += fmt_uint(change.row);
  out += ",\"source\":\"";
  out += change_source_name(change.source);
  out += "\",\"status\":\"";
  out += approval_status_name(change.status);
  out += "\"}";
}

}  // namespace

void append_approval_set(std::string& out, const ApprovalSet& set) {
  out += "{\"changes\":[";
  for (std::size_t i = 0; i < set.changes.size(); ++i) {
    if (i > 0) out += ',';
    append_cell_change(out, set.changes[i]);
  }
  out += "],\"decimals\":";
  out += fmt_uint(set.decimals);
  out += ",\"id\":";
  append_json_string(out, set.id);
  out += ",\"kind\":\"";
  out += table_kind_name(set.kind);
  out += "\",\"slot\":";
  append_json_string(out, set.slot);
  out += ",\"source\":\"";
  out += change_source_name(set.source);
  out += "\"}";
}

std::size_t approval_set_text_size(const ApprovalSet& set) {
  std::size_t bytes = kChangeBytes + set.id.size() + set.slot.size();
  for (const CellChange& change : set.changes) {
    bytes += kChangeBytes + change.reason.size() + (change.meta ? kMetaBytes : 0);
  }
  return bytes;
}

}  // namespace gearloom
