// Tables as text copied from WRT's Values tab. parse_pasted_table turns the
// clipboard text into a grid of 64-bit floats and a PasteLayout that records
// exactly how the text was laid out, so that copy-out can write the same text
// back. A pure function of one text: no state, no size limit, never throws;
// it answers the grid or the first problem found.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/core/rows.h"

namespace gearloom {

enum class PasteKind { Labeled, Bare };
enum class LineEnding { CrLf, Lf };

// How a pasted table was laid out; field order is the declaration order the
// JSON form and copy-out rely on.
struct PasteLayout {
  PasteKind kind = PasteKind::Bare;
  char delimiter = '\t';  // TAB, ';' or ','
  LineEnding line_ending = LineEnding::Lf;
  bool trailing_newline = false;
  bool decimal_comma = false;
  std::uint64_t decimals = 0;
  // Untrimmed texts of the value cells (Labeled: without header row/column).
  std::vector<std::vector<std::string>> raw;
  std::optional<std::vector<std::string>> header_row;
  std::optional<std::vector<std::string>> header_col;
  std::optional<std::string> corner;
  std::optional<char> thousands;  // ',' or '.'
  bool bom = false;
  // One entry per line of the table (header line included).
  std::vector<bool> trailing_delim;
  std::uint64_t leading_blank_lines = 0;
  std::uint64_t trailing_blank_lines = 0;
};

struct ParsedTable {
  Rows values;
  PasteLayout layout;
  std::optional<std::vector<double>> row_axis;  // Labeled: header column read as numbers
  std::optional<std::vector<double>> col_axis;  // Labeled: header row read as numbers
  std::uint64_t rows = 0;
  std::uint64_t cols = 0;
};

// row and col are 0-based within the table as pasted (after leading blank
// lines; header line and header column counted).
struct PasteError {
  std::optional<std::uint64_t> row;
  std::optional<std::uint64_t> col;
  std::string message;
};

using PasteParse = std::variant<ParsedTable, PasteError>;

PasteParse parse_pasted_table(std::string_view text);

// The separators a text is read with: the cell delimiter and how numbers are
// written. A paste detects them; copy-out reads its own text back under the
// ones its table was pasted with, as WRT reads it in the rider's locale.
struct PasteFormat {
  char delimiter = '\t';
  std::optional<char> thousands;  // ',' or '.'
  bool decimal_comma = false;
};

PasteFormat paste_format_of(const PasteLayout& layout);

// As parse_pasted_table, with the delimiter and the number format given
// instead of detected; every other step and refusal is the same (a cell that
// does not read as a number under the format is "'{}' is not a number").
PasteParse parse_pasted_table_as(std::string_view text, const PasteFormat& format);

// The display form: the message, "{} (row {})" or "{} (row {}, column {})",
// counted from 1.
std::string paste_error_text(const PasteError& error);

// The number test of a cell: trimmed, grouped by `thousands` when it holds
// that character, "," read as the point under decimal_comma, a finite decimal
// number (no inf/nan words). None when the text is not such a number.
std::optional<double> parse_number_text(std::string_view text, std::optional<char> thousands,
                                        bool decimal_comma);

}  // namespace gearloom
