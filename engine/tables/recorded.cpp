// Recorded reference tables: reads the recorded-tables document and renders a
// table as paste text for the paste parser.
//
// Reading matches keys exactly, skips unknown keys and stops at the first
// field, in declaration order, that is missing ("missing field `{}`") or
// holds the wrong type (the reader's type sentence).
#include "engine/tables/recorded.h"

#include "engine/core/json_read.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "engine/core/fmt.h"
#include "engine/core/sha256.h"
#include "engine/tables/approval.h"
#include "engine/tables/grid_write.h"
#include "engine/tables/profile.h"

namespace gearloom {

// The document's bytes, compiled in from data/recorded-tables.json.
extern const unsigned char recorded_tables_data[];
// The array above is declared without a bound, so sizeof cannot give its length here and the count
// has to come with it.
extern const std::size_t recorded_tables_size;

namespace {

// ---- Values ------------------------------------------------------------------

// A number, or none for null.
Result<std::optional<double>> read_cell(const Json& value) {
  // A null yields a successful result that holds no number, which keeps "not shown" apart from a
  // read error.
  if (value.is_null()) return std::optional<double>();
  Result<double> number = read_f64(value);
  if (!number) return std::move(number).take_error();
  return std::optional<double>(number.value());
}

Result<std::vector<std::optional<double>>> read_cell_row(const Json& value) {
  return read_list<std::optional<double>>(value, read_cell);
}

Result<OptionalRows> read_cell_rows(const Json& value) {
  return read_list<std::vector<std::optional<double>>>(value, read_cell_row);
}

Result<std::vector<std::string>> read_text_row(const Json& value) {
  return read_list<std::string>(value, read_text);
}

Result<std::vector<std::vector<std::string>>> read_text_rows(const Json& value) {
  return read_list<std::vector<std::string>>(value, read_text_row);
}

// ---- Records -------------------------------------------------------------------

Result<std::vector<RecordedTable>> read_table_list(const Json& value) {
  // The element reader is defined further down; its declaration in the header is what lets this
  // list reader use it.
  return read_list<RecordedTable>(value, read_recorded_table);
}

}  // namespace

// ---- Reading ---------------------------------------------------------------------

std::string_view embedded_recorded_text() {
  // The view takes its length from the size constant, not from a terminator, and points at static
  // data, so it stays valid for the whole run.
  return {reinterpret_cast<const char*>(recorded_tables_data), recorded_tables_size};
}

Result<RecAxis> read_rec_axis(const Json& value) {
  return read_record<RecAxis>(value, "struct RecAxis", [](FieldReader& fields, RecAxis& axis) {
    fields.required("values", axis.values, read_f64_list);
    fields.required("source", axis.source, read_text);
  });
}

Result<RecordedTable> read_recorded_table(const Json& value) {
  // The calls run in the order in which errors are reported: a table lacking both `variant` and
  // `values` fails with the message for `variant`.
  return read_record<RecordedTable>(
      value, "struct RecordedTable", [](FieldReader& fields, RecordedTable& table) {
        fields.required("table_id", table.table_id, read_text);
        fields.required("wrt_name", table.wrt_name, read_text);
        fields.required("variant", table.variant, read_text);
        fields.required("source", table.source, read_text);
        fields.required("decimals", table.decimals, read_u64);
        fields.required("row_axis", table.row_axis, read_rec_axis);
        fields.required("col_axis", table.col_axis, read_rec_axis);
        fields.required("values", table.values, read_cell_rows);
        fields.required("conf", table.conf, read_text_rows);
        // Kept as parsed JSON, so the contents of `counts` are not checked here.
        fields.required("counts", table.counts, read_raw);
        fields.required("unreadable_note", table.unreadable_note, read_text);
        fields.required("offset_note", table.offset_note, read_text);
        fields.optional("instance", table.instance, read_text);
      });
}

Result<RecordedDocument> read_recorded_document(std::string_view text) {
  // Duplicate keys have to be refused while parsing: a parsed object holds one value per key, so
  // the record reader could no longer see a repeat.
  Result<Json> root = parse_json_unique_keys(text);
  if (!root) return std::move(root).take_error();
  Result<RecordedDocument> document = read_record<RecordedDocument>(
      root.value(), "struct RecordedDocument", [](FieldReader& fields, RecordedDocument& document) {
        fields.required("tables", document.tables, read_table_list);
      });
  // The hash covers the raw text, so even a change in spacing or in a skipped key gives another
  // value. It is set only after the read has succeeded.
  if (document) document.value().sha256 = sha256_hex(text);
  return document;
}

RecordedDocument read_embedded_recorded_document() {
  Result<RecordedDocument> document = read_recorded_document(embedded_recorded_text());
  // The reader's own message is dropped; the exception carries this fixed text.
  if (!document) throw std::logic_error("embedded recorded tables are valid");
  return std::move(document).value();
}

// The pointer refers to an element inside `tables`, so it must not be used after that vector is
// changed or destroyed.
const RecordedTable* find_recorded_table(const std::vector<RecordedTable>& tables,
                                         std::string_view table_id) {
  for (const RecordedTable& table : tables) {
    if (table.table_id == table_id) return &table;
  }
  return nullptr;
}

// ---- Rendering -------------------------------------------------------------------

std::vector<CellPos> list_empty_cells(const OptionalRows& values) {
  // Each row is walked to its own length, so rows need not match. Rows {1, none} and {none, 4}
  // give (0,1) and then (1,0).
  std::vector<CellPos> cells;
  for (std::size_t r = 0; r < values.size(); ++r) {
    for (std::size_t c = 0; c < values[r].size(); ++c) {
      if (!values[r][c]) cells.push_back({r, c});
    }
  }
  return cells;
}

std::variant<ParsedTable, std::string> render_recorded_as_paste(const RecordedTable& table) {
  // Checked before any text is built, because every cell below is formatted with this count.
  if (std::optional<std::string> problem = check_decimals_writable(table.decimals)) {
    return *problem;
  }
  std::string text;
  for (const auto& row : table.values) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c > 0) text += '\t';
      // A missing cell is written as zero to hold its column, so later cells keep their positions.
      // With one decimal, {12.5, none} becomes "12.5", TAB, "0.0".
      text += format_cell_number(row[c].value_or(0.0), table.decimals, std::nullopt, false);
    }
    text += "\r\n";
  }
  PasteParse parse = parse_pasted_table(text);
  // The string alternative of the result means failure, so the caller has to test which
  // alternative it got.
  if (const PasteError* error = std::get_if<PasteError>(&parse)) return paste_error_text(*error);
  ParsedTable& parsed = std::get<ParsedTable>(parse);
  // Numbers alone always read as a Bare table of the same shape; the bounds
  // test only guards that.
  for (const CellPos& cell : list_empty_cells(table.values)) {
    if (cell.row >= parsed.values.size() || cell.col >= parsed.values[cell.row].size()) continue;
    // The positions come from the recorded values, not from zeros found in the parsed table, so a
    // cell recorded as 0 stays 0.
    parsed.values[cell.row][cell.col] = std::numeric_limits<double>::quiet_NaN();
    // Without this the placeholder zero would remain as the cell's raw text, as if it had been
    // read from the recording.
    parsed.layout.raw[cell.row][cell.col].clear();
  }
  // `parsed` is a reference into the variant, which a plain return would copy; the move hands the
  // rows over.
  return std::move(parsed);
}

}  // namespace gearloom
