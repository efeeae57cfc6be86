// The table paste parser: clipboard text copied from WRT's Values tab becomes a
// grid of floats plus the layout that lets copy-out write the same text back.
// Every step works on string_views into the pasted text; strings are made only
// for the texts the layout keeps.
#include "engine/tables/grid.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <system_error>
#include <utility>

#include "engine/core/fmt.h"
#include "engine/core/text.h"

namespace gearloom {
namespace {

constexpr std::string_view kEmptyClipboard =
    "Clipboard is empty. In WRT select the table (Ctrl+A) and copy it (Ctrl+C).";
constexpr std::string_view kMixedLineEndings = "Mixed line endings in pasted text";
constexpr std::string_view kRaggedRow =
    "This row has {} cells but row 1 has {}. Copy the whole table from WRT again (Ctrl+A, then "
    "Ctrl+C)";
constexpr std::string_view kMixedSeparators =
    "The paste mixes decimal points and decimal commas. Check Windows' number format and copy the "
    "table again.";
constexpr std::string_view kEmptyCell =
    "This cell is empty in the paste. Copy the whole table from WRT's Values tab again; Gearloom "
    "doesn't fill in missing values";
constexpr std::string_view kNotANumber = "'{}' is not a number";

constexpr std::string_view kBom = "\xEF\xBB\xBF";

using CellRows = std::vector<std::vector<std::string_view>>;

// How numbers are written in one paste.
struct NumberFormat {
  std::optional<char> thousands;
  bool decimal_comma = false;
};

// Where the value cells start: (1, 1) for a Labeled table, (0, 0) for a Bare one.
struct ValueOrigin {
  std::size_t row = 0;
  std::size_t col = 0;
};

PasteError whole_paste_error(std::string_view message) { return {{}, {}, std::string(message)}; }

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), is_ascii_digit);
}

bool contains(std::string_view text, char c) { return text.find(c) != std::string_view::npos; }

// Every piece between occurrences of `separator`, empty pieces included.
std::vector<std::string_view> split_at(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  // Each separator ends in its last character: a cheap upper bound of the pieces.
  pieces.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), separator.back())) +
                 1);
  std::size_t start = 0;
  for (std::size_t at = text.find(separator); at != std::string_view::npos;
       at = text.find(separator, start)) {
    pieces.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

// --- Reading one number -----------------------------------------------------

// The shape of a text that follows the decimal grammar: [+-] digits with at
// most one point (one digit at least), then optionally [eE] [+-] digits.
struct DecimalShape {
  bool negative = false;
  bool plus_sign = false;
  // Decimal exponent of the leading nonzero digit: 2 for 123.4, -3 for
  // 0.00123, 7 for 0.5e8. Meaningless when every digit is zero.
  std::int64_t magnitude = 0;
};

// Reads exponent digits, saturating far beyond any double's range.
std::int64_t read_exponent_digits(std::string_view digits) {
  constexpr std::int64_t kCap = std::int64_t{1} << 40;
  std::int64_t value = 0;
  for (char c : digits) value = std::min(kCap, value * 10 + (c - '0'));
  return value;
}

std::optional<DecimalShape> scan_decimal(std::string_view text) {
  DecimalShape shape;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    shape.negative = text[i] == '-';
    shape.plus_sign = text[i] == '+';
    ++i;
  }
  std::int64_t digits = 0;
  std::int64_t integer_digits = -1;  // digits before the point, once it is read
  std::int64_t first_nonzero = -1;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.') {
      if (integer_digits >= 0) return std::nullopt;
      integer_digits = digits;
    } else if (is_ascii_digit(c)) {
      if (first_nonzero < 0 && c != '0') first_nonzero = digits;
      ++digits;
    } else {
      break;
    }
  }
  if (digits == 0) return std::nullopt;
  if (integer_digits < 0) integer_digits = digits;
  std::int64_t exponent = 0;
  if (i < text.size()) {
    if (text[i] != 'e' && text[i] != 'E') return std::nullopt;
    ++i;
    const bool negative_exponent = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::string_view exponent_digits = text.substr(i);
    if (exponent_digits.empty() || !is_all_digits(exponent_digits)) return std::nullopt;
    exponent = read_exponent_digits(exponent_digits);
    if (negative_exponent) exponent = -exponent;
  }
  shape.magnitude = integer_digits - 1 - first_nonzero + exponent;
  return shape;
}

// A text in the decimal grammar read as a finite double. A value too small
// for a double reads as zero of its sign, the nearest double; a value too
// large is no number.
std::optional<double> read_decimal(std::string_view text) {
  const std::optional<DecimalShape> shape = scan_decimal(text);
  if (!shape) return std::nullopt;
  if (shape->plus_sign) text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (end != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    if (shape->magnitude >= 0) return std::nullopt;
    return shape->negative ? -0.0 : 0.0;
  }
  if (ec != std::errc() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// --- Grouping ---------------------------------------------------------------

// True when the text is written with `group` as the thousands separator:
// one optional leading "-", groups 1-3 digits then exactly 3 digits split by
// `group` (at least one), then optionally the other separator and digits.
bool is_grouped(std::string_view text, char group) {
  const char other = group == ',' ? '.' : ',';
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  std::string_view head = text;
  const std::size_t other_at = text.find(other);
  if (other_at != std::string_view::npos) {
    const std::string_view tail = text.substr(other_at + 1);
    if (tail.empty() || !is_all_digits(tail)) return false;
    head = text.substr(0, other_at);
  }
  const std::size_t group_at = head.find(group);
  if (group_at == std::string_view::npos) return false;
  const std::string_view first = head.substr(0, group_at);
  if (first.empty() || first.size() > 3 || !is_all_digits(first)) return false;
  // The rest is a run of the separator and three digits, four bytes each time.
  std::string_view rest = head.substr(group_at);
  if (rest.size() % 4 != 0) return false;
  for (; !rest.empty(); rest.remove_prefix(4)) {
    if (rest.front() != group || !is_all_digits(rest.substr(1, 3))) return false;
  }
  return true;
}

// --- Steps of the parse -----------------------------------------------------

std::string_view remove_trailing_nuls(std::string_view text) {
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  return text;
}

bool remove_bom(std::string_view& text) {
  if (!text.starts_with(kBom)) return false;
  text.remove_prefix(kBom.size());
  return true;
}

// The line ending of the whole text, or none when CR and LF are mixed: with
// any CRLF every CR and LF must belong to a CRLF; without, no CR may appear.
std::optional<LineEnding> detect_line_ending(std::string_view text) {
  if (text.find("\r\n") == std::string_view::npos) {
    if (contains(text, '\r')) return std::nullopt;
    return LineEnding::Lf;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (i + 1 == text.size() || text[i + 1] != '\n') return std::nullopt;
      ++i;
    } else if (text[i] == '\n') {
      return std::nullopt;
    }
  }
  return LineEnding::CrLf;
}

// Removes whole separators from both ends and records them in the layout.
std::string_view remove_blank_lines(std::string_view text, std::string_view separator,
                                    PasteLayout& layout) {
  while (text.starts_with(separator)) {
    text.remove_prefix(separator.size());
    ++layout.leading_blank_lines;
  }
  std::uint64_t trailing = 0;
  while (text.ends_with(separator)) {
    text.remove_suffix(separator.size());
    ++trailing;
  }
  layout.trailing_newline = trailing >= 1;
  layout.trailing_blank_lines = trailing >= 1 ? trailing - 1 : 0;
  return text;
}

// Comma-separated only when there are several lines, the first holds a comma
// and every piece is a plain number with a decimal point.
bool reads_as_comma_list(const std::vector<std::string_view>& lines) {
  if (lines.size() < 2 || !contains(lines.front(), ',')) return false;
  return std::all_of(lines.begin(), lines.end(), [](std::string_view line) {
    const std::vector<std::string_view> pieces = split_at(line, ",");
    return std::all_of(pieces.begin(), pieces.end(), [](std::string_view piece) {
      return parse_number_text(piece, std::nullopt, false).has_value();
    });
  });
}

char choose_delimiter(std::string_view text, const std::vector<std::string_view>& lines) {
  if (contains(text, '\t')) return '\t';
  if (contains(text, ';')) return ';';
  if (!contains(text, ',')) return '\t';
  if (contains(text, '.')) return ',';
  return reads_as_comma_list(lines) ? ',' : '\t';
}

CellRows split_cells(const std::vector<std::string_view>& lines, char delimiter) {
  CellRows rows;
  rows.reserve(lines.size());
  for (std::string_view line : lines) {
    rows.push_back(split_at(line, std::string_view(&delimiter, 1)));
  }
  return rows;
}

bool ends_blank(const std::vector<std::string_view>& cells) {
  return cells.size() >= 2 && is_blank(cells.back());
}

// Drops the blank cell a trailing delimiter leaves, from every row when all
// rows have one, else only from rows longer than the shortest row.
std::vector<bool> remove_trailing_delimiters(CellRows& rows) {
  const bool all_end_blank = std::all_of(rows.begin(), rows.end(), ends_blank);
  std::size_t shortest = rows.front().size();
  for (const auto& cells : rows) shortest = std::min(shortest, cells.size());
  std::vector<bool> trailing(rows.size(), false);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (ends_blank(rows[r]) && (all_end_blank || rows[r].size() > shortest)) {
      rows[r].pop_back();
      trailing[r] = true;
    }
  }
  return trailing;
}

std::optional<PasteError> check_row_lengths(const CellRows& rows) {
  const std::size_t expected = rows.front().size();
  for (std::size_t r = 1; r < rows.size(); ++r) {
    if (rows[r].size() != expected) {
      return PasteError{r, {}, fill(kRaggedRow, {fmt_uint(rows[r].size()), fmt_uint(expected)})};
    }
  }
  return std::nullopt;
}

// A cell without separators that is a run of 4+ digits after any leading "-".
bool is_long_integer(std::string_view cell) {
  if (contains(cell, ',') || contains(cell, '.')) return false;
  cell.remove_prefix(std::min(cell.find_first_not_of('-'), cell.size()));
  return cell.size() >= 4 && is_all_digits(cell);
}

// Decides the decimal and thousands separators from every non-blank cell, or
// fails when points and commas cannot both be read consistently.
std::variant<NumberFormat, PasteError> detect_number_format(const CellRows& rows, char delimiter) {
  if (delimiter == ',') return NumberFormat{};
  bool any_comma = false;
  bool any_point = false;
  bool commas_grouped = true;
  bool points_grouped = true;
  bool long_integer_seen = false;
  for (const auto& cells : rows) {
    for (std::string_view cell : cells) {
      cell = trim_ws(cell);
      if (cell.empty()) continue;
      const bool comma = contains(cell, ',');
      const bool point = contains(cell, '.');
      if (comma) {
        any_comma = true;
        commas_grouped = commas_grouped && is_grouped(cell, ',');
      }
      if (point) {
        any_point = true;
        points_grouped = points_grouped && is_grouped(cell, '.');
      }
      long_integer_seen = long_integer_seen || is_long_integer(cell);
    }
  }
  if (!any_comma) return NumberFormat{};
  if (!any_point) {
    if (!commas_grouped || long_integer_seen) return NumberFormat{std::nullopt, true};
    return NumberFormat{',', false};
  }
  if (commas_grouped) return NumberFormat{',', false};
  if (points_grouped) return NumberFormat{'.', true};
  return whole_paste_error(kMixedSeparators);
}

bool is_number(std::string_view cell, const NumberFormat& format) {
  return parse_number_text(cell, format.thousands, format.decimal_comma).has_value();
}

// Labeled: a non-number corner, numbers along the rest of the first row and
// down the rest of the first column.
bool is_labeled(const CellRows& rows, const NumberFormat& format) {
  if (rows.size() < 2 || rows.front().size() < 2) return false;
  const auto& header = rows.front();
  if (is_number(header.front(), format)) return false;
  const auto number = [&format](std::string_view cell) { return is_number(cell, format); };
  if (!std::all_of(header.begin() + 1, header.end(), number)) return false;
  return std::all_of(rows.begin() + 1, rows.end(),
                     [&number](const auto& cells) { return number(cells.front()); });
}

std::variant<Rows, PasteError> read_values(const CellRows& rows, ValueOrigin origin,
                                           const NumberFormat& format) {
  Rows values;
  values.reserve(rows.size() - origin.row);
  for (std::size_t r = origin.row; r < rows.size(); ++r) {
    Row& row = values.emplace_back();
    row.reserve(rows[r].size() - origin.col);
    for (std::size_t c = origin.col; c < rows[r].size(); ++c) {
      const std::string_view cell = rows[r][c];
      const std::optional<double> value =
          parse_number_text(cell, format.thousands, format.decimal_comma);
      if (!value) {
        const std::string_view trimmed = trim_ws(cell);
        std::string message =
            trimmed.empty() ? std::string(kEmptyCell) : fill(kNotANumber, {trimmed});
        return PasteError{r, c, std::move(message)};
      }
      row.push_back(*value);
    }
  }
  return values;
}

// The most characters after the last decimal separator of any value cell.
std::uint64_t count_decimals(const CellRows& rows, ValueOrigin origin, bool decimal_comma) {
  const char point = decimal_comma ? ',' : '.';
  std::uint64_t decimals = 0;
  for (std::size_t r = origin.row; r < rows.size(); ++r) {
    for (std::size_t c = origin.col; c < rows[r].size(); ++c) {
      const std::string_view cell = trim_ws(rows[r][c]);
      const std::size_t at = cell.rfind(point);
      if (at != std::string_view::npos) {
        decimals = std::max<std::uint64_t>(decimals, count_scalars(cell.substr(at + 1)));
      }
    }
  }
  return decimals;
}

std::vector<std::string> copy_texts(const std::vector<std::string_view>& cells, std::size_t from) {
  std::vector<std::string> texts;
  texts.reserve(cells.size() - from);
  for (std::size_t c = from; c < cells.size(); ++c) texts.emplace_back(cells[c]);
  return texts;
}

std::vector<std::vector<std::string>> copy_raw(const CellRows& rows, ValueOrigin origin) {
  std::vector<std::vector<std::string>> raw;
  raw.reserve(rows.size() - origin.row);
  for (std::size_t r = origin.row; r < rows.size(); ++r) {
    raw.push_back(copy_texts(rows[r], origin.col));
  }
  return raw;
}

// Header texts were checked to be numbers when the table was found Labeled.
std::vector<double> read_axis(const std::vector<std::string>& headers, const NumberFormat& format) {
  std::vector<double> axis;
  axis.reserve(headers.size());
  for (const std::string& header : headers) {
    axis.push_back(parse_number_text(header, format.thousands, format.decimal_comma).value_or(0));
  }
  return axis;
}

// Moves the header texts of a Labeled table into the layout and reads the axes.
void take_headers(const CellRows& rows, const NumberFormat& format, ParsedTable& table) {
  PasteLayout& layout = table.layout;
  layout.corner = std::string(rows.front().front());
  layout.header_row = copy_texts(rows.front(), 1);
  std::vector<std::string> header_col;
  header_col.reserve(rows.size() - 1);
  for (std::size_t r = 1; r < rows.size(); ++r) header_col.emplace_back(rows[r].front());
  layout.header_col = std::move(header_col);
  table.col_axis = read_axis(*layout.header_row, format);
  table.row_axis = read_axis(*layout.header_col, format);
}

}  // namespace

std::optional<double> parse_number_text(std::string_view text, std::optional<char> thousands,
                                        bool decimal_comma) {
  text = trim_ws(text);
  if (text.empty()) return std::nullopt;
  const bool ungroup = thousands && contains(text, *thousands);
  if (ungroup && !is_grouped(text, *thousands)) return std::nullopt;
  const bool comma_point = decimal_comma && contains(text, ',');
  if (!ungroup && !comma_point) return read_decimal(text);
  std::string plain;
  plain.reserve(text.size());
  for (char c : text) {
    if (ungroup && c == *thousands) continue;
    plain.push_back(decimal_comma && c == ',' ? '.' : c);
  }
  return read_decimal(plain);
}

namespace {

// The parse; with `given`, its delimiter and number format stand instead of
// the detected ones.
PasteParse parse_table(std::string_view text, const std::optional<PasteFormat>& given) {
  ParsedTable table;
  PasteLayout& layout = table.layout;

  text = remove_trailing_nuls(text);
  layout.bom = remove_bom(text);
  if (is_blank(text)) return whole_paste_error(kEmptyClipboard);

  const std::optional<LineEnding> line_ending = detect_line_ending(text);
  if (!line_ending) return whole_paste_error(kMixedLineEndings);
  layout.line_ending = *line_ending;
  const std::string_view separator = *line_ending == LineEnding::CrLf ? "\r\n" : "\n";
  text = remove_blank_lines(text, separator, layout);

  const std::vector<std::string_view> lines = split_at(text, separator);
  layout.delimiter = given ? given->delimiter : choose_delimiter(text, lines);
  CellRows rows = split_cells(lines, layout.delimiter);
  layout.trailing_delim = remove_trailing_delimiters(rows);
  if (auto error = check_row_lengths(rows)) return *std::move(error);

  std::variant<NumberFormat, PasteError> detected =
      given ? NumberFormat{given->thousands, given->decimal_comma}
            : detect_number_format(rows, layout.delimiter);
  if (auto* error = std::get_if<PasteError>(&detected)) return std::move(*error);
  const NumberFormat format = std::get<NumberFormat>(detected);
  layout.thousands = format.thousands;
  layout.decimal_comma = format.decimal_comma;

  const bool labeled = is_labeled(rows, format);
  layout.kind = labeled ? PasteKind::Labeled : PasteKind::Bare;
  const ValueOrigin origin = labeled ? ValueOrigin{1, 1} : ValueOrigin{};

  auto values = read_values(rows, origin, format);
  if (auto* error = std::get_if<PasteError>(&values)) return std::move(*error);
  table.values = std::get<Rows>(std::move(values));
  layout.decimals = count_decimals(rows, origin, format.decimal_comma);
  if (labeled) take_headers(rows, format, table);

  layout.raw = copy_raw(rows, origin);
  table.rows = table.values.size();
  table.cols = table.values.front().size();
  return table;
}

}  // namespace

PasteParse parse_pasted_table(std::string_view text) { return parse_table(text, std::nullopt); }

PasteFormat paste_format_of(const PasteLayout& layout) {
  return PasteFormat{layout.delimiter, layout.thousands, layout.decimal_comma};
}

PasteParse parse_pasted_table_as(std::string_view text, const PasteFormat& format) {
  return parse_table(text, format);
}

std::string paste_error_text(const PasteError& error) {
  if (!error.row) return error.message;
  if (!error.col) return fill("{} (row {})", {error.message, fmt_uint(*error.row + 1)});
  return fill("{} (row {}, column {})",
              {error.message, fmt_uint(*error.row + 1), fmt_uint(*error.col + 1)});
}

}  // namespace gearloom
