// Settings records made from input bytes: every field near its usual value,
// at an edge (zero, negative, huge, tiny, the integer limits) or of the wrong
// type, and the record as an object, as an array, with a field missing, or
// left out. The field lists name the records the analyses read.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

#include "engine/core/json.h"
#include "tests/fuzz/byte_reader.h"

namespace gearloom::fuzz {

// The kind decides how many input bytes a field takes and which JSON shape comes out. Each one
// needs its own case in field_setting, since a kind without a case falls through to the null at
// its end.
enum class FieldKind { number, whole, flag, pair, curve, ratios, optional_number, grip_axis };

// What usual means depends on the kind: the centre value for numbers, the first rpm and the
// spacing for a curve, the first ratio for ratios. A flag and a grip axis ignore it, so the figure
// in their rows has no effect.
struct FieldSpec {
  std::string_view name;
  FieldKind kind;
  double usual;
  double usual_second = 0.0;  // a pair's second value
};

namespace settings_detail {

// Multipliers for the usual value. The size divides 128, so the bytes below 128 that pick from it
// reach each factor equally often.
constexpr std::array<double, 16> kFactors = {1.0, 0.0, 0.5,  2.0, -1.0, 1.1, 0.9, 10.0,
                                             0.1, 100, -0.5, 3.0, 0.25, 1.5, 5.0, 0.01};
// Absolute values, used without regard to the field's usual one. The 96 bytes from 128 to 223
// cover the 32 entries exactly three times.
constexpr std::array<double, 32> kEdges = {0.0,          1.0,
                                           -1.0,         0.5,
                                           2.0,          10.0,
                                           100.0,        1000.0,
                                           1e6,          -1e6,
                                           1e308,        -1e308,
                                           1e-9,         5e-324,
                                           3.0,          20.0,
                                           90.0,         13.0,
                                           14.7,         255.0,
                                           4294967295.0, 1.8446744073709552e19,
                                           -0.0,         0.001,
                                           7000.0,       12000.0,
                                           65535.0,      1.5,
                                           0.03,         0.01,
                                           50.0,         400.0};

// Gives a value whose JSON type or shape is mostly wrong for the field, so that a reader's type
// checks are reached. The low three bits choose, so callers that have already tested low bits
// shift them away first.
inline Json odd_value(std::uint8_t v) {
  switch (v % 8) {
    case 0:
      return nullptr;
    case 1:
      return true;
    case 2:
      return "1";
    case 3:
      return Json::array();
    case 4:
      return Json::object();
    case 5:
      return "";
    case 6:
      return false;
    default:
      return Json::array({1});
  }
}

// A whole number as the JSON reader would give it: unsigned when not
// negative, signed when negative, a float beyond both.
inline Json whole_json(double value) {
  // A value with a fraction stays a float: the edge 0.5 reaches a whole-number field as 0.5, not
  // rounded.
  if (!std::isfinite(value) || value != std::floor(value)) return value;
  if (value >= 0.0) {
    // The limit is 2^64, one past the largest unsigned value, and casting a double that large
    // would be undefined. So 1e308 becomes 18446744073709551615. Negative zero also passes the
    // test above and becomes unsigned 0.
    if (value >= 1.8446744073709552e19) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
  }
  // The bound lies just inside the signed 64-bit minimum, which keeps the cast below defined.
  // -1e308 stays a float, while -1e6 becomes a signed integer.
  if (value < -9.2e18) return value;
  return static_cast<std::int64_t>(value);
}

}  // namespace settings_detail

// One byte decides: half its range scales the usual value, three eighths take an edge, and the
// last eighth takes an odd value. With a usual of 8.0, byte 5 gives 8.8, byte 130 gives -1.0 and
// byte 227 gives an empty array.
inline Json number_setting(ByteReader& in, double usual) {
  using namespace settings_detail;
  const std::uint8_t v = in.byte();
  if (v < 128) return usual * kFactors[v % kFactors.size()];
  if (v < 224) return kEdges[v % kEdges.size()];
  return odd_value(v);
}

// Splits the byte as number_setting does, but rounds the scaled value first: a usual of 3 with
// byte 2 is 1.5, which becomes 2. Edges are not rounded, so fractions still come through.
inline Json whole_setting(ByteReader& in, double usual) {
  using namespace settings_detail;
  const std::uint8_t v = in.byte();
  if (v < 128) return whole_json(std::round(usual * kFactors[v % kFactors.size()]));
  if (v < 224) return whole_json(kEdges[v % kEdges.size()]);
  return odd_value(v);
}

inline Json field_setting(ByteReader& in, const FieldSpec& field) {
  using namespace settings_detail;
  switch (field.kind) {
    case FieldKind::number:
      return number_setting(in, field.usual);
    case FieldKind::whole:
      return whole_setting(in, field.usual);
    case FieldKind::flag: {
      const std::uint8_t v = in.byte();
      // Here the low two bits are both set, so unshifted the value could reach just two of the
      // eight odd cases.
      return v % 4 == 3 ? odd_value(v >> 2) : Json((v & 1) != 0);
    }
    case FieldKind::pair:
      // A braced list is evaluated left to right, so the first value takes its input byte before
      // the second; a saved input depends on that order.
      return Json::array({number_setting(in, field.usual), number_setting(in, field.usual_second)});
    case FieldKind::curve: {
      Json curve = Json::array();
      const std::size_t points = in.below(6);
      for (std::size_t k = 0; k < points; ++k) {
        // With a usual of 2000 the points start from 2000, 4000, 6000 rpm against 600, 300, 200.
        // Both numbers of a point then vary on their own, so the curve need not stay in rising
        // order.
        const double rpm = field.usual * static_cast<double>(k + 1);
        curve.push_back(
            Json::array({number_setting(in, rpm), number_setting(in, 600.0 / (k + 1))}));
      }
      return curve;
    }
    case FieldKind::ratios: {
      const std::uint8_t v = in.byte();
      if (v % 4 == 0) return nullptr;
      Json ratios = Json::array();
      // Remainder 0 has already given null, 1 gives an empty list, and 2 or 3 a filled one. For a
      // usual of 110 the ratios start from 110, 55 and 36.7.
      const std::size_t count = v % 4 == 1 ? 0 : 1 + in.below(8);
      for (std::size_t k = 0; k < count; ++k) {
        ratios.push_back(number_setting(in, field.usual / static_cast<double>(k + 1)));
      }
      return ratios;
    }
    case FieldKind::optional_number: {
      const std::uint8_t v = in.byte();
      // The first byte settles only whether the value is null; a number takes a further byte.
      return v % 4 == 0 ? Json(nullptr) : number_setting(in, field.usual);
    }
    case FieldKind::grip_axis: {
      const std::uint8_t v = in.byte();
      return v % 4 == 0 ? Json("rows") : v % 4 == 1 ? Json("cols") : odd_value(v >> 2);
    }
  }
  return nullptr;
}

// The record, or none when the input leaves it out.
inline std::optional<Json> make_record(ByteReader& in, std::span<const FieldSpec> fields) {
  // Forms 0 to 4 give the full object. Form 6 returns no record at all, which is distinct from a
  // JSON null, and reads nothing further.
  const std::uint8_t form = in.byte();
  switch (form % 8) {
    case 6:
      return std::nullopt;
    case 5: {
      Json record = Json::array();
      // The array form has no names, so position alone identifies a value and the order of the
      // field lists matters.
      for (const FieldSpec& field : fields) record.push_back(field_setting(in, field));
      return record;
    }
    default: {
      // Form 7 leaves one field out.
      const std::size_t missing = form % 8 == 7 ? (form >> 3) % fields.size() : fields.size();
      Json record = Json::object();
      for (std::size_t i = 0; i < fields.size(); ++i) {
        // The dropped field reads no bytes, so the fields after it take the input it would have
        // used.
        if (i == missing) continue;
        record[std::string(fields[i].name)] = field_setting(in, fields[i]);
      }
      return record;
    }
  }
}

// The records, their fields in declaration order.
constexpr std::array<FieldSpec, 4> kFuelFields = {{
    {"max_pct", FieldKind::number, 8.0},
    {"min_samples", FieldKind::whole, 20.0},
    {"no_lean_above_load", FieldKind::number, 80.0},
    {"deadband_pct", FieldKind::number, 0.5},
}};

// Fields vary independently, so paired limits can cross: afr_min scaled by 2.0 is 20, above the
// usual afr_max of 17.
constexpr std::array<FieldSpec, 7> kFilterFields = {{
    {"warm_coolant_c", FieldKind::number, 70.0},
    {"idle_rpm", FieldKind::number, 1800.0},
    {"idle_tps", FieldKind::number, 2.0},
    {"afr_min", FieldKind::number, 10.0},
    {"afr_max", FieldKind::number, 17.0},
    {"decel_tps", FieldKind::number, 1.0},
    {"delay_curve", FieldKind::curve, 2000.0},
}};

constexpr std::array<FieldSpec, 5> kSmoothFields = {{
    {"strength", FieldKind::number, 0.5},
    {"passes", FieldKind::whole, 2.0},
    {"max_change_abs", FieldKind::number, 1.0},
    {"max_change_pct", FieldKind::number, 3.0},
    {"pin_edges", FieldKind::flag, 1.0},
}};

constexpr std::array<FieldSpec, 3> kEtvFields = {{
    {"grip_axis", FieldKind::grip_axis, 0.0},
    {"jump_threshold", FieldKind::number, 15.0},
    {"tolerance", FieldKind::number, 1e-9},
}};

// With a single field, form 7 leaves an empty object.
constexpr std::array<FieldSpec, 1> kIgnitionFields = {{
    {"threshold_deg", FieldKind::number, 1.5},
}};

constexpr std::array<FieldSpec, 19> kAfrTargetFields = {{
    {"wot_default", FieldKind::number, 13.0}, {"wot_min", FieldKind::number, 12.8},
    {"wot_max", FieldKind::number, 13.2},     {"wot_hot_rpm", FieldKind::number, 12000.0},
    {"wot_hot_afr", FieldKind::number, 12.8}, {"wot_kpa", FieldKind::number, 94.0},
    {"wot_tps", FieldKind::number, 90.0},     {"wot_min_rpm", FieldKind::number, 6000.0},
    {"cruise_afr", FieldKind::number, 14.7},  {"cruise_min", FieldKind::number, 14.2},
    {"cruise_kpa", FieldKind::number, 60.0},  {"cruise_rpm", FieldKind::pair, 2500.0, 7000.0},
    {"idle_rpm", FieldKind::number, 2000.0},  {"no_lean_kpa", FieldKind::number, 80.0},
    {"no_lean_afr", FieldKind::number, 13.2}, {"richest", FieldKind::number, 12.5},
    {"step", FieldKind::number, 0.2},         {"wot_choice", FieldKind::optional_number, 12.9},
    {"smooth", FieldKind::flag, 1.0},
}};

// The whole fields are rounded after scaling, so freeze_passes at a factor of 0.25 is 0.5 and
// becomes 1.
constexpr std::array<FieldSpec, 19> kIgnitionAdvanceFields = {{
    {"max_step_adv", FieldKind::number, 0.5},      {"max_total_adv", FieldKind::number, 2.0},
    {"knock_retard", FieldKind::number, 1.0},      {"knock_retard_repeat", FieldKind::number, 1.5},
    {"repeat_events", FieldKind::whole, 3.0},      {"neighbor_retard", FieldKind::number, 0.5},
    {"freeze_passes", FieldKind::whole, 2.0},      {"model_retard_max", FieldKind::number, 1.0},
    {"model_margin", FieldKind::number, 0.5},      {"min_samples", FieldKind::whole, 20.0},
    {"min_knock_rows", FieldKind::whole, 20.0},    {"coolant_max", FieldKind::number, 100.0},
    {"iat_max", FieldKind::number, 40.0},          {"afr_tolerance", FieldKind::number, 0.3},
    {"logged_vs_map_tol", FieldKind::number, 0.5}, {"wot_tps", FieldKind::number, 90.0},
    {"wot_min_pulls", FieldKind::whole, 3.0},      {"decimals", FieldKind::whole, 1.0},
    {"sane_min", FieldKind::number, -20.0},
}};

constexpr std::array<FieldSpec, 6> kGearFields = {{
    {"min_speed", FieldKind::number, 15.0},
    {"max_speed", FieldKind::number, 250.0},
    {"min_rpm", FieldKind::number, 2500.0},
    {"tolerance", FieldKind::number, 0.03},
    {"min_share", FieldKind::number, 0.01},
    {"known_ratios", FieldKind::ratios, 110.0},
}};

constexpr std::array<FieldSpec, 10> kTorqueFields = {{
    {"wot_tps", FieldKind::number, 90.0},
    {"min_seconds", FieldKind::number, 1.0},
    {"coolant_min", FieldKind::number, 75.0},
    {"coolant_max", FieldKind::number, 105.0},
    {"afr_min", FieldKind::number, 11.5},
    {"afr_max", FieldKind::number, 14.0},
    {"window_s", FieldKind::number, 0.15},
    {"bin_rpm", FieldKind::number, 500.0},
    {"max_gap_s", FieldKind::number, 0.05},
    {"min_bin_samples", FieldKind::whole, 20.0},
}};

// A null manual_offset_s comes from a quarter of the byte values, apart from the nulls that
// odd_value can give.
constexpr std::array<FieldSpec, 4> kAlignFields = {{
    {"manual_offset_s", FieldKind::optional_number, 1.0},
    {"search_s", FieldKind::number, 10.0},
    {"min_correlation", FieldKind::number, 0.8},
    {"tolerance_s", FieldKind::number, 0.05},
}};

}  // namespace gearloom::fuzz
