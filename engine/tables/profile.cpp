// The built-in ECU profile: reads the profile document into EcuProfile and
// writes its records back in the JSON form that "profile.get" and
// "table.get" answer.
//
// Reading follows one set of rules for every record: keys are matched
// exactly, unknown keys are skipped, a wrong value fails with the reader's
// type sentence, and a missing required key fails with "missing field `{}`"
// once every present value has been read.
#include "engine/tables/profile.h"

#include "engine/core/json_read.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <utility>

namespace gearloom {

// The document's bytes, compiled in from data/sc82-profile.json.
extern const unsigned char sc82_profile_data[];
// The array above is declared without a length, so sizeof cannot be used on it here and the byte
// count has to come as its own symbol.
extern const std::size_t sc82_profile_size;

namespace {

// `read_kind` searches this list, so a kind added to the enum but not here would be refused as an
// unknown variant.
constexpr TableKind kAllKinds[] = {TableKind::fuel, TableKind::target_afr, TableKind::ignition,
                                   TableKind::etv};

// ---- Values ----------------------------------------------------------------

Result<std::uint32_t> read_u32(const Json& value) {
  // The order of the tests matters: is_number_integer is true for unsigned numbers too, so these
  // must be handled first. 4294967295 is accepted and 4294967296 is refused as an invalid value.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= std::numeric_limits<std::uint32_t>::max()) {
      return static_cast<std::uint32_t>(number);
    }
    return make_error(invalid_value_text(value, "u32"));
  }
  // Reached only by integers held as signed, such as -1. They are numbers of the right sort with a
  // wrong value, so they get the invalid value sentence; 1.5 or a text falls through to the type
  // error.
  if (value.is_number_integer()) return make_error(invalid_value_text(value, "u32"));
  return type_error(value, "u32");
}

// Keeps the entries as the JSON they were, with no record type behind them, so that
// `profile_to_json` can write them back as they came.
Result<std::vector<Json>> read_raw_list(const Json& value) {
  return read_list<Json>(value, read_raw);
}

// Compares against `table_kind_name`, the same function the writer uses, so a kind that was
// written reads back as the same kind. The match is exact: "Fuel" is refused.
Result<TableKind> read_kind(const Json& value) {
  if (!value.is_string()) return type_error(value, "enum TableKind");
  // Borrows the text without copying it. get_ref throws on a value of another type, so the string
  // test above must stay in front of it.
  const auto& name = value.get_ref<const std::string&>();
  for (TableKind kind : kAllKinds) {
    if (name == table_kind_name(kind)) return kind;
  }
  // The names in this sentence are spelled out by hand and do not follow `kAllKinds`; both need
  // the change when a kind is added.
  return make_error("unknown variant `" + name +
                    "`, expected one of `fuel`, `target_afr`, `ignition`, `etv`");
}

// ---- Records -----------------------------------------------------------------

Result<Shape> read_shape(const Json& value) {
  return read_record<Shape>(value, "struct Shape", [](FieldReader& fields, Shape& shape) {
    fields.required("rows", shape.rows, read_u64);
    fields.required("cols", shape.cols, read_u64);
    fields.required("verified", shape.verified, read_bool);
    fields.optional("source", shape.source, read_text);
  });
}

// `breakpoints` may be absent, so an axis can be described before its values are known. The paste
// check then skips comparing it, and no axes are resolved from that table.
Result<AxisDef> read_axis(const Json& value) {
  return read_record<AxisDef>(value, "struct AxisDef", [](FieldReader& fields, AxisDef& axis) {
    fields.required("name", axis.name, read_text);
    fields.optional("unit", axis.unit, read_text);
    fields.optional("breakpoints", axis.breakpoints, read_f64_list);
    fields.required("verified", axis.verified, read_bool);
    fields.optional("display", axis.display, read_text_list);
    fields.optional("note", axis.note, read_text);
  });
}

// Each rule stands alone and may be missing, but the range check of a paste takes effect only when
// `sane_min` and `sane_max` are both there.
Result<ValueDef> read_value_def(const Json& value) {
  return read_record<ValueDef>(value, "struct ValueDef", [](FieldReader& fields, ValueDef& rules) {
    fields.optional("unit", rules.unit, read_text);
    fields.optional("decimals", rules.decimals, read_u64);
    fields.optional("sane_min", rules.sane_min, read_f64);
    fields.optional("sane_max", rules.sane_max, read_f64);
  });
}

// `instances` stays raw JSON because its form is not fixed here; the paste check looks for a list
// of names inside it. `verified_for` is a plain list with no absent state, and the paste check
// takes an empty one to mean every variant.
Result<TableDef> read_table_def(const Json& value) {
  return read_record<TableDef>(value, "struct TableDef", [](FieldReader& fields, TableDef& def) {
    fields.required("id", def.id, read_text);
    fields.required("kind", def.kind, read_kind);
    fields.required("name", def.name, read_text);
    fields.optional("shape", def.shape, read_shape);
    fields.required("row_axis", def.row_axis, read_axis);
    fields.required("col_axis", def.col_axis, read_axis);
    fields.required("value", def.value, read_value_def);
    fields.optional("grip_axis", def.grip_axis, read_text);
    fields.required("variant_specific", def.variant_specific, read_bool);
    fields.optional("instances", def.instances, read_raw);
    fields.optional("wrt_name", def.wrt_name, read_text);
    fields.optional("groups", def.groups, read_text_list);
    fields.defaulted("verified_for", def.verified_for, read_text_list);
    fields.optional("axes_from", def.axes_from, read_text);
    fields.optional("note", def.note, read_text);
  });
}

Result<EcuVariant> read_variant(const Json& value) {
  return read_record<EcuVariant>(
      value, "struct EcuVariant", [](FieldReader& fields, EcuVariant& variant) {
        fields.required("id", variant.id, read_text);
        fields.required("label", variant.label, read_text);
        fields.required("part_numbers", variant.part_numbers, read_text_list);
        fields.required("verified", variant.verified, read_bool);
        fields.optional("source", variant.source, read_text);
      });
}

Result<std::vector<EcuVariant>> read_variant_list(const Json& value) {
  return read_list<EcuVariant>(value, read_variant);
}

Result<std::vector<TableDef>> read_table_def_list(const Json& value) {
  return read_list<TableDef>(value, read_table_def);
}

// Reads the top record, and through the list readers every variant and table below it. `wrt` and
// `reference_tables` are kept raw, so their content is not checked here beyond the latter having
// to be a list.
Result<EcuProfile> read_profile(const Json& value) {
  return read_record<EcuProfile>(
      value, "struct EcuProfile", [](FieldReader& fields, EcuProfile& profile) {
        fields.required("schema", profile.schema, read_u32);
        fields.required("profile_id", profile.profile_id, read_text);
        fields.required("profile_version", profile.profile_version, read_text);
        fields.required("platform", profile.platform, read_text);
        fields.required("note", profile.note, read_text);
        fields.required("ecu_variants", profile.ecu_variants, read_variant_list);
        fields.required("tables", profile.tables, read_table_def_list);
        fields.optional("wrt", profile.wrt, read_raw);
        fields.defaulted("reference_tables", profile.reference_tables, read_raw_list);
      });
}

// ---- JSON form -----------------------------------------------------------------

Json text_or_null(const std::optional<std::string>& text) {
  // For keys that are always written: a missing text becomes null, so the key is still there.
  // `put_if_present` is the counterpart for keys that are left out.
  return text ? Json(*text) : Json(nullptr);
}

// JSON has no way to write NaN or infinity, so such a value becomes null.
Json float_json(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

Json float_or_null(const std::optional<double>& value) {
  return value ? float_json(*value) : Json(nullptr);
}

// A value that is not finite keeps its place as null: 1000, NaN, 2000 becomes [1000, null, 2000],
// so the later breakpoints do not shift to another index.
Json float_list_json(const std::vector<double>& values) {
  Json list = Json::array();
  for (double value : values) list.push_back(float_json(value));
  return list;
}

Json text_list_json(const std::vector<std::string>& texts) {
  // Started as an array on purpose: a default Json is null, and an empty list would then be
  // written as null instead of [].
  Json list = Json::array();
  for (const std::string& text : texts) list.push_back(text);
  return list;
}

// An absent `source` is written as null, while a table without any shape gets null in place of
// this whole object.
Json shape_to_json(const Shape& shape) {
  Json out = Json::object();
  out["rows"] = shape.rows;
  out["cols"] = shape.cols;
  out["verified"] = shape.verified;
  out["source"] = text_or_null(shape.source);
  return out;
}

// Adds `key` with the text when there is one; leaves the object alone otherwise.
void put_if_present(Json& object, const char* key, const std::optional<std::string>& text) {
  if (text) object[key] = *text;
}

}  // namespace

// ---- Reading -------------------------------------------------------------------

std::string_view embedded_profile_text() {
  // The length is passed along, so the bytes need no terminating zero. The view points at data
  // with static lifetime and stays valid as long as the program runs.
  return {reinterpret_cast<const char*>(sc82_profile_data), sc82_profile_size};
}

// A failure in the JSON text is returned before any record is read; after that, the first failure
// of the record readers is the result.
Result<EcuProfile> parse_profile_text(std::string_view text) {
  auto document = parse_json_unique_keys(text);
  if (!document) return std::move(document).take_error();
  return read_profile(document.value());
}

EcuProfile parse_embedded_profile() {
  auto profile = parse_profile_text(embedded_profile_text());
  // The bytes are part of the program, so a failure is a defect in the build and not something a
  // caller could handle, hence a throw instead of an error result. It covers a missing or wrongly
  // typed field as well as broken JSON, since both arrive through the same result.
  if (!profile) throw std::logic_error("embedded SC82 profile is valid JSON");
  return std::move(profile).value();
}

// Returns the first table with exactly this id, or null. The pointer leads into the caller's
// vector, so it must not be used after that vector is changed or destroyed.
const TableDef* find_table_def(const std::vector<TableDef>& tables, std::string_view id) {
  for (const TableDef& def : tables) {
    if (def.id == id) return &def;
  }
  return nullptr;
}

// An unknown id yields `fuel`, which looks the same as a real fuel table. A caller that has to
// tell the two apart needs `find_table_def`.
TableKind find_profile_table_kind(const std::vector<TableDef>& tables, std::string_view id) {
  const TableDef* def = find_table_def(tables, id);
  return def == nullptr ? TableKind::fuel : def->kind;
}

const char* table_kind_name(TableKind kind) {
  // Without a default branch, a compiler that warns about unhandled enum values can point here
  // when a kind is added.
  switch (kind) {
    case TableKind::fuel:
      return "fuel";
    case TableKind::target_afr:
      return "target_afr";
    case TableKind::ignition:
      return "ignition";
    case TableKind::etv:
      return "etv";
  }
  return "";  // not reached: a TableKind is one of the four
}

// ---- Writing -------------------------------------------------------------------

Json profile_to_json(const EcuProfile& profile) {
  // The three lists are built as arrays first, so an empty one is written as [], and are then
  // moved into the object to avoid copying them.
  Json variants = Json::array();
  for (const EcuVariant& variant : profile.ecu_variants) {
    variants.push_back(ecu_variant_to_json(variant));
  }
  Json tables = Json::array();
  for (const TableDef& def : profile.tables) tables.push_back(table_def_to_json(def));
  Json references = Json::array();
  for (const Json& reference : profile.reference_tables) references.push_back(reference);

  Json out = Json::object();
  out["schema"] = profile.schema;
  out["profile_id"] = profile.profile_id;
  out["profile_version"] = profile.profile_version;
  out["platform"] = profile.platform;
  out["note"] = profile.note;
  out["ecu_variants"] = std::move(variants);
  out["tables"] = std::move(tables);
  // An absent `wrt` is written as null; a present one goes out as the raw JSON that was read.
  out["wrt"] = profile.wrt ? *profile.wrt : Json(nullptr);
  out["reference_tables"] = std::move(references);
  return out;
}

Json ecu_variant_to_json(const EcuVariant& variant) {
  Json out = Json::object();
  out["id"] = variant.id;
  out["label"] = variant.label;
  out["part_numbers"] = text_list_json(variant.part_numbers);
  out["verified"] = variant.verified;
  out["source"] = text_or_null(variant.source);
  return out;
}

// Missing values take two forms here. `shape`, `grip_axis` and `instances` are always written, as
// null when absent, while `wrt_name`, `groups`, `axes_from` and `note` are left out. Moving a key
// from one form to the other changes what readers of the answer see.
Json table_def_to_json(const TableDef& def) {
  Json out = Json::object();
  out["id"] = def.id;
  put_table_kind(out, def.kind);
  out["name"] = def.name;
  out["shape"] = def.shape ? shape_to_json(*def.shape) : Json(nullptr);
  axis_def_to_json(out, "row_axis", def.row_axis);
  axis_def_to_json(out, "col_axis", def.col_axis);
  value_def_to_json(out, def.value);
  out["grip_axis"] = text_or_null(def.grip_axis);
  out["variant_specific"] = def.variant_specific;
  out["instances"] = def.instances ? *def.instances : Json(nullptr);
  out["verified_for"] = text_list_json(def.verified_for);
  put_if_present(out, "wrt_name", def.wrt_name);
  // Only an absent list drops the key; a present but empty one is written as [].
  if (def.groups) out["groups"] = text_list_json(*def.groups);
  put_if_present(out, "axes_from", def.axes_from);
  put_if_present(out, "note", def.note);
  return out;
}

void put_table_kind(Json& object, TableKind kind) { object["kind"] = table_kind_name(kind); }

// Writes into the parent object under the given key, so one function serves both the row and the
// column axis. An axis without breakpoints gets null, which differs from an empty list, while
// `display` and `note` appear only when set.
void axis_def_to_json(Json& object, std::string_view key, const AxisDef& axis) {
  Json out = Json::object();
  out["name"] = axis.name;
  out["unit"] = text_or_null(axis.unit);
  out["breakpoints"] = axis.breakpoints ? float_list_json(*axis.breakpoints) : Json(nullptr);
  out["verified"] = axis.verified;
  if (axis.display) out["display"] = text_list_json(*axis.display);
  put_if_present(out, "note", axis.note);
  // The key arrives as a view, so an owned string is made from it for the object to index by.
  object[std::string(key)] = std::move(out);
}

// Puts the rules under the fixed key "value", all four keys always present. A bound that is absent
// and one that is not finite both come out as null.
void value_def_to_json(Json& object, const ValueDef& value) {
  Json out = Json::object();
  out["unit"] = text_or_null(value.unit);
  out["decimals"] = value.decimals ? Json(*value.decimals) : Json(nullptr);
  out["sane_min"] = float_or_null(value.sane_min);
  out["sane_max"] = float_or_null(value.sane_max);
  object["value"] = std::move(out);
}

}  // namespace gearloom
