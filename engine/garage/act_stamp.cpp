// Stamping the rider's acts after every act seen.
#include "engine/garage/act_stamp.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "engine/core/json_span.h"
#include "engine/garage/bike_json.h"
#include "engine/garage/edit_json.h"

namespace gearloom {
namespace {

std::int64_t latest_of(const std::vector<Edit>& edits) {
  std::int64_t latest = 0;
  for (const Edit& edit : edits) latest = std::max(latest, edit.made);
  return latest;
}

std::int64_t latest_of(const std::map<std::string, std::vector<Edit>>& pending) {
  std::int64_t latest = 0;
  for (const auto& [id, edits] : pending) latest = std::max(latest, latest_of(edits));
  return latest;
}

// The latest stamp of a "pending" value: each bike's list read alone, one
// that does not read counting for nothing.
std::int64_t latest_in_pending(const Json& pending) {
  std::int64_t latest = 0;
  if (!pending.is_object()) return latest;
  for (const Json& list : pending) {
    Result<std::vector<Edit>> edits = read_edits(list);
    if (edits) latest = std::max(latest, latest_of(edits.value()));
  }
  return latest;
}

// The member of the document's text, parsed alone; none when it is not
// there or does not read.
std::optional<Json> read_member(std::string_view text, std::string_view name) {
  const std::optional<TextSpan> span = find_outer_member(text, name);
  if (!span) return std::nullopt;
  Result<Json> value = parse_json(text.substr(span->begin, span->end - span->begin));
  if (!value) return std::nullopt;
  return std::move(value).value();
}

}  // namespace

std::int64_t next_act_stamp(std::int64_t clock_us, std::int64_t latest) {
  const std::int64_t after = latest < kLatestStamp ? latest + 1 : kLatestStamp;
  return std::min(std::max(clock_us, after), kLatestStamp);
}

std::int64_t latest_stamp(const GarageState& garage) {
  std::int64_t latest = latest_of(garage.pending);
  for (const auto& [account, changes] : garage.waiting) {
    latest = std::max(latest, latest_of(changes.pending));
  }
  return latest;
}

void see_stamp(GarageState& garage, std::int64_t stamp) {
  garage.clock_us = std::max(garage.clock_us, std::min(stamp, kLatestStamp));
}

std::int64_t latest_document_stamp(std::string_view text) {
  std::int64_t latest = 0;
  if (std::optional<Json> pending = read_member(text, "pending")) {
    latest = latest_in_pending(*pending);
  }
  if (std::optional<Json> waiting = read_member(text, "waiting"); waiting && waiting->is_object()) {
    for (const Json& entry : *waiting) {
      const Json* pending = entry.is_object() ? find_member(entry, "pending") : nullptr;
      if (pending != nullptr) latest = std::max(latest, latest_in_pending(*pending));
    }
  }
  return latest;
}

}  // namespace gearloom
