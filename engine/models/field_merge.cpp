// Writing checked field values into a bike record, with its stamps.
#include "engine/models/field_merge.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "engine/core/fmt.h"
#include "engine/core/json_read.h"
#include "engine/models/field_check.h"
#include "engine/models/garage_fields.h"

namespace gearloom {
namespace {

// Applies a batch of field edits to a copy of a bike record and returns the copy, or the first
// error. merge_tune_fields looks up, checks and writes each edit in turn, so a later edit of the
// same field wins. Only after the last edit does it derive the wet weight, set the change stamps
// and measure the extra data, because each of these depends on the finished record. The factor
// below turns a dry weight into a wet one: 400 gives 430.
constexpr double kWetWeightFactor = 1.075;

// The member of an object, made an empty object when missing or of another kind.
Json& object_member(Json& object, const std::string& name) {
  Json& member = object[name];
  if (!member.is_object()) member = Json::object();
  return member;
}

// Walks one piece of the dotted key per call. Writing creates the objects on the way; clearing
// creates none and, on the way back, removes parents left empty: clearing "a.b" in {"a": {"b": 1}}
// leaves {}. The pieces must not be empty, as pieces[index] is read at once.
void set_path(Json& object, const std::vector<std::string_view>& pieces, std::size_t index,
              const std::optional<Json>& value) {
  const std::string name(pieces[index]);
  if (index + 1 == pieces.size()) {
    if (value) {
      object[name] = *value;
    } else {
      object.erase(name);
    }
    return;
  }
  if (value) {
    set_path(object_member(object, name), pieces, index + 1, value);
    return;
  }
  const auto it = object.find(name);
  if (it == object.end() || !it->is_object()) return;
  set_path(*it, pieces, index + 1, value);
  if (it->empty()) object.erase(it);
}

std::int64_t saturating_round(double x) {
  const double rounded = std::round(x);
  // The literal is 2^63 as a double, so each value too large for the cast below is caught here.
  if (rounded >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (rounded <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(rounded);
}

void derive_wet_weight(Json& bike) {
  // contains comes first because operator[] on a missing member would insert a null into the bike.
  const bool dry = bike.contains("weightBasis") && bike["weightBasis"] == "dry";
  const auto weight = bike.find("weight");
  if (dry && weight != bike.end() && weight->is_number()) {
    bike["weightWetLb"] = saturating_round(weight->get<double>() * kWetWeightFactor);
  } else if (!dry) {
    // Without a dry basis there is nothing to derive, so the old result goes. With a dry basis but
    // no numeric weight, neither branch runs and weightWetLb stays as it is.
    bike.erase("weightWetLb");
  }
}

void stamp_namespaces(Json& bike, const std::set<std::string>& touched, std::int64_t now_ms) {
  const auto ext = bike.find("ext");
  if (ext == bike.end() || !ext->is_object()) return;
  for (const char* ns : {"ravolt", "loom"}) {
    // Only namespaces edited in this call get a new stamp; the others keep theirs.
    if (touched.count(ns) == 0) continue;
    const auto member = ext->find(ns);
    if (member == ext->end() || !member->is_object()) continue;
    const auto previous = member->find("updatedAt");
    (*member)["updatedAt"] =
        next_change_stamp(previous == member->end() ? nullptr : &*previous, now_ms);
    if (std::string_view(ns) == "loom") (*member)["v"] = 1;
  }
  if (ext->empty()) bike.erase("ext");
}

// Writes one checked value (none clears) at its place in the bike.
void write_field(Json& bike, const Edit& edit, const std::optional<Json>& value) {
  if (edit.ns == "bike") {
    if (value) {
      bike[edit.key] = *value;
    } else {
      bike.erase(edit.key);
    }
    return;
  }
  // Even a clearing edit makes sure that ext and the namespace object exist, so stamp_namespaces
  // finds the namespace and can record the change.
  set_object_member(object_member(object_member(bike, "ext"), edit.ns), edit.key, value);
}

}  // namespace

Result<Json> merge_tune_fields(const Json& bike, const std::vector<Edit>& edits,
                               std::int64_t now_ms) {
  if (!bike.is_object()) return make_error("Bike not found");
  Json merged = bike;
  // Without edits the copy goes back before any stamping, so the record does not look changed.
  if (edits.empty()) return merged;
  std::set<std::string> touched;
  bool weight_edited = false;
  bool wet_weight_edited = false;
  for (const Edit& edit : edits) {
    if (edit.ns == "trellan") {
      return make_error(
          "Trellan's own fields are edited in the Corvantis Trellan app (Gearloom only reads "
          "them)");
    }
    const Field* field = find_field_def(edit.ns, edit.key);
    if (field == nullptr) return make_error("Unknown bike field " + edit.ns + ":" + edit.key);
    FieldOutcome checked = check_field_edits(*field, edit.value);
    // Returning here drops the half-edited copy; the caller's bike is untouched, so a batch
    // applies whole or not at all.
    if (!checked) return std::move(checked).take_error();
    std::optional<Json> value = std::move(checked).value();
    // A stored pick carries the time it was made. A cleared one has no value to stamp.
    if (field->type == "camhead" && value && value->is_object()) (*value)["at"] = now_ms;
    write_field(merged, edit, value);
    touched.insert(edit.ns);
    if (edit.key == "weight" || edit.key == "weightBasis") weight_edited = true;
    if (edit.key == "weightWetLb") wet_weight_edited = true;
  }
  // A wet weight sent in the same batch wins over the derived one: a dry weight of 400 alone gives
  // 430, but sent together with 425 it leaves 425.
  if (weight_edited && !wet_weight_edited) derive_wet_weight(merged);
  const auto previous = merged.find("updatedAt");
  merged["updatedAt"] = next_change_stamp(previous == merged.end() ? nullptr : &*previous, now_ms);
  stamp_namespaces(merged, touched, now_ms);
  // Measured last because the namespace stamps are part of ext and count towards its size.
  if (auto too_big = check_ext_size(merged)) return std::move(*too_big);
  return merged;
}

void derive_bike_members(Json& bike) {
  if (bike.is_object()) derive_wet_weight(bike);
}

// Copies just the members derive_wet_weight reads or writes, so they can be derived and compared
// without copying the whole bike.
Json derivation_members(const Json& bike) {
  Json members = Json::object();
  if (!bike.is_object()) return members;
  for (const char* name : {"weight", "weightBasis", "weightWetLb"}) {
    if (const auto value = bike.find(name); value != bike.end()) members[name] = *value;
  }
  return members;
}

// Derives again on a small copy and compares. A dry weight of 400 with a wet weight of 430 holds;
// with 425 it does not.
bool holds_derived_members(const Json& bike) {
  Json derived = derivation_members(bike);
  derive_wet_weight(derived);
  return derived == derivation_members(bike);
}

std::size_t ext_json_bytes(const Json& bike) {
  if (!bike.is_object()) return 0;
  const auto ext = bike.find("ext");
  return ext == bike.end() ? 0 : write_json(*ext).size();
}

std::optional<Error> check_ext_size(const Json& bike) {
  const std::size_t bytes = ext_json_bytes(bike);
  if (bytes <= kMaxExtBytes) return std::nullopt;
  return make_error("This bike's extra data would be " + fmt_uint(bytes) +
                    " bytes; the Corvantis Garage keeps at most 16 KB per bike. Remove some dyno "
                    "points or boost rows.");
}

// Gives at least one piece, even for an empty key, which set_path relies on. The pieces are views
// into the key, so the key must outlive them.
std::vector<std::string_view> split_dotted_key(std::string_view key) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t dot = key.find('.'); dot != std::string_view::npos; dot = key.find('.', start)) {
    pieces.push_back(key.substr(start, dot - start));
    start = dot + 1;
  }
  pieces.push_back(key.substr(start));
  return pieces;
}

void set_object_member(Json& target, std::string_view dotted_key,
                       const std::optional<Json>& value) {
  if (!target.is_object()) target = Json::object();
  set_path(target, split_dotted_key(dotted_key), 0, value);
}

std::optional<std::int64_t> read_change_stamp(const Json* value) {
  return value == nullptr ? std::nullopt : whole_i64(*value);
}

std::int64_t stamp_after(std::optional<std::int64_t> previous, std::int64_t now_ms) {
  const std::int64_t old = previous.value_or(0);
  // The new stamp is later than the old one even when the clock has gone back: old 1000 and now
  // 900 give 1001, while now 5000 gives 5000. At the largest integer it stays put, as adding 1
  // would overflow.
  const std::int64_t next = old == std::numeric_limits<std::int64_t>::max() ? old : old + 1;
  return std::max(next, now_ms);
}

Json next_change_stamp(const Json* previous, std::int64_t now_ms) {
  return Json(stamp_after(read_change_stamp(previous), now_ms));
}

}  // namespace gearloom
