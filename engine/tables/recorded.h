// Recorded reference tables: the built-in "zavri.recorded-tables/1" document
// holds tables whose values were read off a screen recording of WRT rather
// than pasted. A table is rendered as WRT paste text and read back with the
// paste parser, so the slot it fills carries a layout and raw texts like any
// pasted slot; cells the recording could not show stay NaN.
// Reading a document is linear in its size (about 50 kB for the built-in
// one, read afresh on every load); nothing is kept between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/result.h"
#include "engine/tables/grid.h"

namespace gearloom {

// Breakpoints of one axis and where they were read.
struct RecAxis {
  std::vector<double> values;
  std::string source;
};

// Cell values row by row; none marks a cell the recording did not show.
using OptionalRows = std::vector<std::vector<std::optional<double>>>;

struct RecordedTable {
  std::string table_id;
  std::string wrt_name;
  std::string variant;
  std::string source;
  std::uint64_t decimals = 0;
  RecAxis row_axis;
  RecAxis col_axis;
  OptionalRows values;
  std::vector<std::vector<std::string>> conf;
  Json counts;
  std::string unreadable_note;
  std::string offset_note;
  std::optional<std::string> instance;
};

// A read document and the SHA-256 of its whole text.
struct RecordedDocument {
  std::vector<RecordedTable> tables;
  std::string sha256;
};

struct CellPos {
  std::size_t row = 0;
  std::size_t col = 0;
  friend bool operator==(const CellPos&, const CellPos&) = default;
};

// The text of the built-in document (embedded at build time).
std::string_view embedded_recorded_text();

// One axis object: `values` (numbers) and `source` (text); other keys are
// skipped. Errors: "missing field `{}`" or the reader's type sentence.
Result<RecAxis> read_rec_axis(const Json& value);

// One table object; every field but `instance` is required, other keys are
// skipped. Errors as read_rec_axis.
Result<RecordedTable> read_recorded_table(const Json& value);

// The whole document: a root object whose `tables` list is read (other root
// keys are skipped), with the SHA-256 of the whole text. Errors: nlohmann's parse message,
// "duplicate field `{}`", or those of read_recorded_table.
Result<RecordedDocument> read_recorded_document(std::string_view text);

// The built-in document. It is part of the program: a failure is a
// programming error and throws std::logic_error("embedded recorded tables are
// valid"), which the engine command turns into its internal-error answer.
RecordedDocument read_embedded_recorded_document();

// The first table whose table_id equals `table_id` byte for byte, or nullptr.
const RecordedTable* find_recorded_table(const std::vector<RecordedTable>& tables,
                                         std::string_view table_id);

// The values written as paste text (exactly `decimals` digits, a missing
// cell as zero, TAB between cells, CR LF after every row) and read back with
// the paste parser; every missing cell then becomes NaN with an empty raw
// text. Fails with the parser's message as text, or "Too many decimals to
// write ({})".
std::variant<ParsedTable, std::string> render_recorded_as_paste(const RecordedTable& table);

// The missing cells, row by row and left to right.
std::vector<CellPos> list_empty_cells(const OptionalRows& values);

}  // namespace gearloom
