// The sealed session record.
#include "engine/session/session.h"

#include <cmath>

#include "engine/core/sha256.h"
#include "engine/tables/approval.h"

namespace gearloom {

namespace {

// Writes a session manifest as compact text and as a Json reply, and seals it with a SHA-256 of
// the compact text. The compact writers nest as the record does: manifest, approval sets, changes,
// then each change's meta. Key order and the choice between null and leaving a key out are part of
// the hashed text, so altering either gives a different seal for the same record. Open and applied
// approval sets share one array in both forms, and a flag marks the applied ones.
void write_entry(CompactWriter& w, const FileEntry& entry) {
  w.begin_object();
  w.key("name");
  w.string(entry.name);
  w.key("sha256");
  w.string(entry.sha256);
  w.key("bytes");
  w.unsigned_integer(entry.bytes);
  w.end_object();
}

void write_entries(CompactWriter& w, const std::vector<FileEntry>& entries) {
  w.begin_array();
  for (const FileEntry& entry : entries) write_entry(w, entry);
  w.end_array();
}

// Writes the value only; the caller must have written the key just before. A missing number
// becomes null, so the key stays in the text.
void write_optional_number(CompactWriter& w, const std::optional<double>& value) {
  if (value) {
    w.number(*value);
  } else {
    w.null();
  }
}

// The first six keys are written even without a value, as null. The two ignition keys appear only
// when set, so a change without them gives the same text as if those members did not exist.
void write_meta(CompactWriter& w, const ChangeMeta& meta) {
  w.begin_object();
  w.key("samples");
  if (meta.samples) {
    w.unsigned_integer(*meta.samples);
  } else {
    w.null();
  }
  w.key("afr_measured");
  write_optional_number(w, meta.afr_measured);
  w.key("afr_target");
  write_optional_number(w, meta.afr_target);
  w.key("afr_error_pct");
  write_optional_number(w, meta.afr_error_pct);
  w.key("limit");
  if (meta.limit) {
    // The limit is an array of three whose places carry the meaning: kind, value, unit.
    w.begin_array();
    w.string(meta.limit->kind);
    w.number(meta.limit->value);
    w.string(meta.limit->unit);
    w.end_array();
  } else {
    w.null();
  }
  w.key("etv_reason");
  if (meta.etv_reason) {
    w.string(*meta.etv_reason);
  } else {
    w.null();
  }
  if (meta.ign_source) {
    w.key("ign_source");
    w.string(*meta.ign_source);
  }
  if (meta.ign_base) {
    w.key("ign_base");
    w.number(*meta.ign_base);
  }
  w.end_object();
}

void write_change(CompactWriter& w, const CellChange& change) {
  w.begin_object();
  w.key("row");
  w.unsigned_integer(change.row);
  w.key("col");
  w.unsigned_integer(change.col);
  w.key("old");
  w.number(change.old);
  w.key("proposed");
  w.number(change.proposed);
  w.key("source");
  w.string(change_source_name(change.source));
  w.key("reason");
  w.string(change.reason);
  w.key("status");
  w.string(approval_status_name(change.status));
  // A change without meta has no "meta" key at all, which differs from a meta whose members are
  // all null.
  if (change.meta) {
    w.key("meta");
    write_meta(w, *change.meta);
  }
  w.end_object();
}

void write_set(CompactWriter& w, const ApprovalSet& set, bool applied) {
  w.begin_object();
  w.key("id");
  w.string(set.id);
  w.key("slot");
  w.string(set.slot);
  w.key("kind");
  w.string(table_kind_name(set.kind));
  w.key("decimals");
  w.unsigned_integer(set.decimals);
  w.key("source");
  w.string(change_source_name(set.source));
  w.key("changes");
  w.begin_array();
  for (const CellChange& change : set.changes) write_change(w, change);
  w.end_array();
  // Written only when true; an open set has no "applied" key instead of a false one.
  if (applied) {
    w.key("applied");
    w.boolean(true);
  }
  w.end_object();
}

Json entries_to_json(const std::vector<FileEntry>& entries) {
  Json out = Json::array();
  for (const FileEntry& e : entries) {
    out.push_back(Json{{"name", e.name}, {"sha256", e.sha256}, {"bytes", e.bytes}});
  }
  return out;
}

}  // namespace

// Writes the hash member as it stands, so the text of a sealed record is not the text that was
// hashed. To check a seal, compute this text from a copy whose hash is empty and compare.
std::string session_manifest_text(const SessionManifest& m) {
  CompactWriter w;
  w.begin_object();
  w.key("app");
  w.string(m.app);
  w.key("app_version");
  w.string(m.app_version);
  w.key("profile_version");
  w.string(m.profile_version);
  w.key("ecu_variant");
  w.string(m.ecu_variant);
  w.key("created_unix");
  w.unsigned_integer(m.created_unix);
  w.key("inputs");
  write_entries(w, m.inputs);
  w.key("logs");
  write_entries(w, m.logs);
  w.key("approvals");
  w.begin_array();
  // Open sets come before applied ones, and this order is covered by the seal.
  for (const ApprovalSet& set : m.approvals) write_set(w, set, false);
  for (const ApprovalSet& set : m.applied) write_set(w, set, true);
  w.end_array();
  w.key("outputs");
  write_entries(w, m.outputs);
  w.key("hash");
  w.string(m.hash);
  w.end_object();
  return w.take();
}

void seal_session_manifest(SessionManifest& manifest) {
  // Must come first: the text includes the hash member, so a hash left from an earlier seal would
  // change the result. Clearing it makes sealing an unchanged record twice give the same hash. Any
  // later edit of the record leaves the hash stale until it is sealed again.
  manifest.hash.clear();
  manifest.hash = sha256_hex(session_manifest_text(manifest));
}

Json session_manifest_to_json(const SessionManifest& m) {
  Json approvals = Json::array();
  for (const ApprovalSet& set : m.approvals) approvals.push_back(approval_set_to_json(set));
  // Same order as in the compact text, open sets first, with the flag added to each applied set
  // after conversion.
  for (const ApprovalSet& set : m.applied) {
    Json written = approval_set_to_json(set);
    written["applied"] = true;
    approvals.push_back(std::move(written));
  }
  Json out = Json::object();
  out["app"] = m.app;
  out["app_version"] = m.app_version;
  out["profile_version"] = m.profile_version;
  out["ecu_variant"] = m.ecu_variant;
  out["created_unix"] = m.created_unix;
  out["inputs"] = entries_to_json(m.inputs);
  out["logs"] = entries_to_json(m.logs);
  out["approvals"] = std::move(approvals);
  out["outputs"] = entries_to_json(m.outputs);
  // Copied, not computed: empty if the manifest has not been sealed. Hashing this reply form would
  // not reproduce it, since its keys are sorted and its hash is filled in.
  out["hash"] = m.hash;
  return out;
}

}  // namespace gearloom
