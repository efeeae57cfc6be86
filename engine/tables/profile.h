// The built-in ECU profile: which calibration tables the rider can paste
// (id, kind, name, shape, axes, value rules), the known ECU part-number
// variants, facts about WRT and descriptions of other WRT maps. One JSON
// document carried in the program, parsed when the engine state is created
// and read-only afterwards. Lookups are linear scans (six tables).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/result.h"

namespace gearloom {

enum class TableKind { fuel, target_afr, ignition, etv };
enum class GripAxis { rows, cols };

struct Shape {
  std::uint64_t rows = 0;
  std::uint64_t cols = 0;
  bool verified = false;
  std::optional<std::string> source;
};

struct AxisDef {
  std::string name;
  std::optional<std::string> unit;
  std::optional<std::vector<double>> breakpoints;
  bool verified = false;
  std::optional<std::vector<std::string>> display;
  std::optional<std::string> note;
};

struct ValueDef {
  std::optional<std::string> unit;
  std::optional<std::uint64_t> decimals;
  std::optional<double> sane_min;
  std::optional<double> sane_max;
};

struct TableDef {
  std::string id;
  TableKind kind = TableKind::fuel;
  std::string name;
  std::optional<Shape> shape;
  AxisDef row_axis;
  AxisDef col_axis;
  ValueDef value;
  std::optional<std::string> grip_axis;
  bool variant_specific = false;
  std::optional<Json> instances;  // kept as parsed JSON
  std::optional<std::string> wrt_name;
  std::optional<std::vector<std::string>> groups;
  std::vector<std::string> verified_for;
  std::optional<std::string> axes_from;
  std::optional<std::string> note;
};

struct EcuVariant {
  std::string id;
  std::string label;
  std::vector<std::string> part_numbers;
  bool verified = false;
  std::optional<std::string> source;
};

struct EcuProfile {
  std::uint32_t schema = 0;
  std::string profile_id;
  std::string profile_version;
  std::string platform;
  std::string note;
  std::vector<EcuVariant> ecu_variants;
  std::vector<TableDef> tables;
  std::optional<Json> wrt;             // kept as parsed JSON
  std::vector<Json> reference_tables;  // kept as parsed JSON
};

// The text of the built-in document (embedded at build time).
std::string_view embedded_profile_text();

// Reads a profile document. Errors: nlohmann's parse message, "missing field
// `{}`", "duplicate field `{}`", "invalid type: ..., expected ...",
// "unknown variant `{}`, expected one of ..." for a bad kind.
Result<EcuProfile> parse_profile_text(std::string_view text);

// Parses the built-in document. It is part of the program: a failure is a
// programming error and throws std::logic_error("embedded SC82 profile is
// valid JSON"), which the engine command turns into its internal-error answer.
EcuProfile parse_embedded_profile();

// First definition whose id equals `id` byte for byte, or nullptr.
const TableDef* find_table_def(const std::vector<TableDef>& tables, std::string_view id);

// The kind of the first definition with that id; fuel when the profile
// defines no such table.
TableKind find_profile_table_kind(const std::vector<TableDef>& tables, std::string_view id);

const char* table_kind_name(TableKind kind);

// JSON forms ("profile.get", "table.get").
Json profile_to_json(const EcuProfile& profile);
Json ecu_variant_to_json(const EcuVariant& variant);
Json table_def_to_json(const TableDef& def);
void put_table_kind(Json& object, TableKind kind);
void axis_def_to_json(Json& object, std::string_view key, const AxisDef& axis);
void value_def_to_json(Json& object, const ValueDef& value);

}  // namespace gearloom
