// Reading the garage fields schema, and its once-only load.
#include "engine/models/garage_fields.h"

#include <stdexcept>

#include "engine/core/json_read.h"

namespace gearloom {

// The document's bytes, compiled in from data/garage-fields.json.
extern const unsigned char garage_fields_data[];
// The array is declared without a bound, so sizeof cannot be used on it here and its length has to
// come separately.
extern const std::size_t garage_fields_size;

namespace {

// An option is an array of exactly two texts, the value first and its label second. The size is
// tested before the elements are read, and the first element that fails gives the error.
Result<std::pair<std::string, std::string>> read_option(const Json& value) {
  if (!value.is_array() || value.size() != 2) {
    return type_error(value, "a tuple of size 2");
  }
  auto option_value = read_text(value[0]);
  if (!option_value) return std::move(option_value).take_error();
  auto option_label = read_text(value[1]);
  if (!option_label) return std::move(option_label).take_error();
  return std::pair{std::move(option_value).value(), std::move(option_label).value()};
}

// Columns belong to fields of table form and are read by the same kind of reader as the field
// itself, one level down.
Result<Col> read_col(const Json& value) {
  return read_record<Col>(value, "struct Col", [](FieldReader& fields, Col& col) {
    fields.required("k", col.k, read_text);
    fields.required("label", col.label, read_text);
    fields.required("type", col.type, read_text);
    fields.optional("min", col.min, read_f64);
    fields.optional("max", col.max, read_f64);
    fields.defaulted("required", col.required, read_bool);
  });
}

Result<Field> read_field(const Json& value) {
  return read_record<Field>(value, "struct Field", [](FieldReader& fields, Field& field) {
    fields.required("key", field.key, read_text);
    fields.required("ns", field.ns, read_text);
    fields.required("label", field.label, read_text);
    fields.required("type", field.type, read_text);
    fields.optional("min", field.min, read_f64);
    fields.optional("max", field.max, read_f64);
    // The document's name for this is "int", a C++ keyword that cannot name a member, so the two
    // names differ.
    fields.defaulted("int", field.whole, read_bool);
    fields.defaulted("options", field.options, [](const Json& list) {
      return read_list<std::pair<std::string, std::string>>(list, read_option);
    });
    fields.optional("minLen", field.min_len, read_u64);
    fields.optional("maxLen", field.max_len, read_u64);
    fields.defaulted("nulls", field.nulls, read_bool);
    fields.defaulted("cols", field.cols,
                     [](const Json& list) { return read_list<Col>(list, read_col); });
    fields.optional("maxRows", field.max_rows, read_u64);
    fields.optional("sortBy", field.sort_by, read_text);
    fields.defaulted("affects", field.affects, read_text_list);
  });
}

// The top of the nested readers: a section reads its fields, and each field reads its own options
// and columns.
Result<Section> read_section(const Json& value) {
  return read_record<Section>(value, "struct Section", [](FieldReader& fields, Section& section) {
    fields.required("id", section.id, read_text);
    fields.required("title", section.title, read_text);
    fields.required("fields", section.fields,
                    [](const Json& list) { return read_list<Field>(list, read_field); });
  });
}

// Holds the whole document while it is read. The schema text is required, yet only the sections
// are handed on.
struct FieldsDocument {
  std::string schema;
  std::vector<Section> sections;
};

// The text is part of the program, so a failure to read it is a programming mistake and is thrown,
// whereas parse_garage_fields_text returns the error to its caller.
std::vector<Section> parse_embedded_fields() {
  auto sections = parse_garage_fields_text(embedded_garage_fields_text());
  if (!sections) throw std::logic_error("garage-fields.json: " + sections.error());
  return std::move(sections).value();
}

}  // namespace

// The view carries an explicit length, so the bytes need no closing zero. It points at the
// compiled-in data and copies nothing.
std::string_view embedded_garage_fields_text() {
  return {reinterpret_cast<const char*>(garage_fields_data), garage_fields_size};
}

Result<std::vector<Section>> parse_garage_fields_text(std::string_view text) {
  auto document = parse_json_unique_keys(text);
  if (!document) return std::move(document).take_error();
  auto fields = read_record<FieldsDocument>(
      document.value(), "struct GarageFields", [](FieldReader& reader, FieldsDocument& doc) {
        reader.required("schema", doc.schema, read_text);
        reader.required("sections", doc.sections,
                        [](const Json& list) { return read_list<Section>(list, read_section); });
      });
  if (!fields) return std::move(fields).take_error();
  // Moves the sections out of the record about to be dropped, instead of copying the whole list.
  return std::move(fields).value().sections;
}

const std::vector<Section>& load_garage_fields() {
  // A throwing initialisation leaves the static unset; the next call retries.
  static const std::vector<Section> sections = parse_embedded_fields();
  // Every successful call gives the same list, so references and pointers into it stay good after
  // the call.
  return sections;
}

// Compares both namespace and key, since a key alone need not be unique; the first match in
// document order wins. The pointer leads into the shared list and must not be freed. The first use
// loads the schema and can throw.
const Field* find_field_def(std::string_view ns, std::string_view key) {
  for (const Section& section : load_garage_fields()) {
    for (const Field& field : section.fields) {
      if (field.ns == ns && field.key == key) return &field;
    }
  }
  return nullptr;
}

// Parses the text anew on each call and returns raw JSON the caller owns and may change, without
// touching the list kept by load_garage_fields. Callers that need it often should keep the result.
Json garage_fields_document() {
  auto document = parse_json(embedded_garage_fields_text());
  if (!document) throw std::logic_error("garage-fields.json: " + document.error());
  return std::move(document).value();
}

}  // namespace gearloom
