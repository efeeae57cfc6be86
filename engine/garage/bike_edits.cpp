// Reading bike edits and applying them to a copy of a record.
#include "engine/garage/bike_edits.h"

#include <array>
#include <string_view>
#include <utility>

#include "engine/garage/bike_body.h"
#include "engine/garage/bike_json.h"
#include "engine/garage/form_read.h"
#include "engine/models/field_merge.h"

namespace gearloom {
namespace {

// Reads up to eleven optional edits from JSON and lays them over a copy of a bike record.
// read_bike_edits passes kShape to read_form, which hands each field's index and value back to
// read_field. The enumerators are therefore positions in kFields, and the two must keep the same
// order. apply_bike_edits checks each group just before writing it and returns at the first fault,
// so a half-edited copy never leaves it. The gearing goes to top-level members, the other details
// under "ext" and "loom".
enum BikeEditField : std::size_t {
  kPrimary,
  kGears,
  kFront,
  kRear,
  kTire,
  kRedline,
  kOctane,
  kTireCirc,
  kEcuPartNumber,
  kWrtVersion,
  kLogBox,
};

constexpr std::array<std::string_view, 11> kFields = {
    "primary", "gears",        "front",           "rear",        "tire",   "redline",
    "octane",  "tire_circ_mm", "ecu_part_number", "wrt_version", "log_box"};

constexpr FormShape kShape{"struct BikeEdits", kFields, std::nullopt};

constexpr std::size_t kMostGears = 12;

// The default case serves kLogBox, so a new field added without its own case would be read into
// log_box.
std::optional<Error> read_field(BikeEdits& edits, std::size_t field, const Json& value) {
  switch (field) {
    case kPrimary:
      return take_field(read_optional_f64(value), edits.primary);
    case kGears:
      return take_field(read_optional_f64_list(value), edits.gears);
    case kFront:
      return take_field(read_optional_f64(value), edits.front);
    case kRear:
      return take_field(read_optional_f64(value), edits.rear);
    case kTire:
      return take_field(read_optional_f64_list(value), edits.tire);
    case kRedline:
      return take_field(read_optional_f64(value), edits.redline);
    case kOctane:
      return take_field(read_optional_f64(value), edits.octane);
    case kTireCirc:
      return take_field(read_optional_f64(value), edits.tire_circ_mm);
    case kEcuPartNumber:
      return take_field(read_optional_text(value), edits.ecu_part_number);
    case kWrtVersion:
      return take_field(read_optional_text(value), edits.wrt_version);
    default:
      return take_field(read_optional_text(value), edits.log_box);
  }
}

// An empty list passes, so callers test the size as well. NaN and infinity fail.
bool all_positive(const std::vector<double>& values) {
  for (const double value : values) {
    if (!is_positive(value)) return false;
  }
  return true;
}

// Tests presence, not content: an edit holding an empty text still counts as set.
bool edits_extension(const BikeEdits& edits) {
  return edits.octane || edits.tire_circ_mm || edits.ecu_part_number || edits.wrt_version ||
         edits.log_box;
}

// The record's "ext" with the edited loom fields laid over its loom object.
Json edited_extension(const Json& record, const BikeEdits& edits, std::int64_t stamp) {
  const Json* ext = find_member(record, "ext");
  // An "ext" or "loom" of another kind cannot take members, so an empty object replaces it: "ext":
  // "x" ends up as an object holding only "loom".
  Json out = ext != nullptr && ext->is_object() ? *ext : Json::object();
  const Json* loom = find_member(out, "loom");
  Json merged = loom != nullptr && loom->is_object() ? *loom : Json::object();
  const Json fields = build_loom_extension(edits.octane, edits.tire_circ_mm, edits.ecu_part_number,
                                           edits.wrt_version, edits.log_box, stamp);
  // Copied member by member, so loom members that are not among the new fields survive.
  for (auto it = fields.begin(); it != fields.end(); ++it) merged[it.key()] = *it;
  out["loom"] = std::move(merged);
  return out;
}

}  // namespace

Result<BikeEdits> read_bike_edits(const Json& value) {
  BikeEdits edits;
  Result<std::vector<bool>> present =
      read_form(value, kShape,
                [&edits](std::size_t field, const Json& v) { return read_field(edits, field, v); });
  // Only failure matters here. Which fields were set is told by the optionals, so an empty object
  // gives edits that change nothing but the stamp.
  if (!present) return std::move(present).take_error();
  return edits;
}

Result<Json> apply_bike_edits(const Json& record, const BikeEdits& edits, std::int64_t now_ms) {
  if (!record.is_object()) return make_error("Bike not found");
  const Json* deleted = find_member(record, "deleted");
  // Only a true boolean stops the edit. A "deleted" of false or of another kind passes and is
  // erased from the copy at the end.
  if (deleted != nullptr && deleted->is_boolean() && deleted->get<bool>()) {
    return make_error("That bike was deleted in the Garage");
  }
  Json bike = record;
  // One stamp serves both the loom extension and the record.
  const std::int64_t stamp =
      stamp_after(read_change_stamp(find_member(record, "updatedAt")), now_ms);
  const std::array<std::pair<const char*, std::optional<double>>, 4> numbers = {{
      {"primary", edits.primary},
      {"front", edits.front},
      {"rear", edits.rear},
      {"redline", edits.redline},
  }};
  // The array's order decides which key is named when several are bad: primary, front, rear, then
  // redline.
  for (const auto& [key, number] : numbers) {
    if (!number) continue;
    if (!is_positive(*number)) return make_error(std::string(key) + " must be a positive number");
    bike[key] = *number;
  }
  if (edits.gears) {
    if (edits.gears->empty() || edits.gears->size() > kMostGears || !all_positive(*edits.gears)) {
      return make_error("Gear ratios: 1 to 12 positive numbers");
    }
    bike["gears"] = *edits.gears;
  }
  if (edits.tire) {
    if (edits.tire->size() != 3 || !all_positive(*edits.tire)) {
      return make_error("Tire is [width mm, aspect %, rim in]");
    }
    bike["tire"] = *edits.tire;
  }
  if (edits.octane && !octane_in_range(*edits.octane)) {
    return make_error("Octane must be between 70 and 130");
  }
  if (edits_extension(edits)) {
    bike["ext"] = edited_extension(record, edits, stamp);
    // Measured after the merge, because kept and new members count together, and only when the
    // extension was edited: a gearing edit is not refused for its size.
    if (std::optional<Error> too_big = check_ext_size(bike)) return std::move(*too_big);
  }
  bike["updatedAt"] = stamp;
  bike.erase("deleted");
  return Json{{"bikes", Json::array({std::move(bike)})}};
}

}  // namespace gearloom
