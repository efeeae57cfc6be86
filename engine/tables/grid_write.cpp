// Copy-out: a table written back as the text the rider pastes into WRT's
// Values tab, byte for byte in the layout it was pasted in, and the read-back
// check of such a text with the paste parser. Unchanged cells are written
// with their pasted text; changed cells with exactly the table's decimals,
// rounded from the exact binary value. Pure functions: no state, no
// exceptions; writing is one pass that allocates only the text answered, and
// a decimals count above kMaxWriteDecimals is refused rather than written.
#include "engine/tables/grid_write.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "engine/core/fmt.h"

namespace gearloom {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kShapeChanged = "Shape changed: expected {} x {}";
constexpr std::string_view kTooManyDecimals = "Too many decimals to write ({})";
constexpr std::string_view kNotFinite = "Value is not a finite number";
constexpr std::string_view kNoReadableRow = "No fully readable row";
constexpr std::string_view kUnreadableBelow =
    "Row {} has unreadable cells below readable rows; paste this table from WRT first";
constexpr std::string_view kShapeMismatch = "Output shape mismatch";
constexpr std::string_view kCellDiffers = "Output cell {} != approved {}";
constexpr std::string_view kAxisLabel = "{} rpm, {} %";

std::string_view line_ending_text(LineEnding line_ending) {
  return line_ending == LineEnding::CrLf ? "\r\n" : "\n";
}

bool is_finite_row(const Row& row) {
  return std::all_of(row.begin(), row.end(), [](double v) { return std::isfinite(v); });
}

bool has_shape(const Rows& values, std::uint64_t rows, std::uint64_t cols) {
  return values.size() == rows && std::all_of(values.begin(), values.end(), [cols](const Row& row) {
           return row.size() == cols;
         });
}

// Only reached with decimals <= kMaxWriteDecimals, so the cast is exact.
std::string fixed_text(double value, std::uint64_t decimals) {
  return fmt_fixed(value, static_cast<int>(decimals));
}

// True for the digits of a value that rounded to zero: "0", "0.00".
bool is_zero_text(std::string_view digits) {
  return digits.find_first_not_of("0.") == std::string_view::npos;
}

// Integer digits with `separator` before every digit that starts a group of
// three counted from the right: 1234567 -> 1,234,567.
void append_grouped(std::string_view digits, char separator, std::string& out) {
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(separator);
    out.push_back(digits[i]);
  }
}

// The pasted text of cell (r, c) when `value` is still the pasted value; none
// for a changed cell (or one the layout does not hold).
const std::string* unchanged_text(const ParsedTable& pasted, std::size_t r, std::size_t c,
                                  double value) {
  const auto& raw = pasted.layout.raw;
  if (r >= pasted.values.size() || c >= pasted.values[r].size()) return nullptr;
  if (r >= raw.size() || c >= raw[r].size()) return nullptr;
  return pasted.values[r][c] == value ? &raw[r][c] : nullptr;
}

// Appends the delimiter when line `k` ended with one as pasted.
void append_trailing_delimiter(const PasteLayout& layout, std::size_t k, std::string& out) {
  if (k < layout.trailing_delim.size() && layout.trailing_delim[k]) {
    out.push_back(layout.delimiter);
  }
}

// The corner (empty when absent) and the header row texts.
void append_header_line(const PasteLayout& layout, std::string& out) {
  if (layout.corner) out += *layout.corner;
  if (!layout.header_row) return;
  for (const std::string& text : *layout.header_row) {
    out.push_back(layout.delimiter);
    out += text;
  }
}

// One table row: its header column text when Labeled, then its cells.
std::optional<PasteError> append_value_line(const ParsedTable& pasted, const Row& row,
                                            std::size_t r, std::uint64_t decimals,
                                            std::string& out) {
  const PasteLayout& layout = pasted.layout;
  bool first = true;
  if (layout.kind == PasteKind::Labeled) {
    if (layout.header_col && r < layout.header_col->size()) out += (*layout.header_col)[r];
    first = false;
  }
  for (std::size_t c = 0; c < row.size(); ++c) {
    if (!first) out.push_back(layout.delimiter);
    first = false;
    const double value = row[c];
    if (!std::isfinite(value)) return PasteError{r, c, std::string(kNotFinite)};
    if (const std::string* text = unchanged_text(pasted, r, c, value)) {
      out += *text;
    } else {
      out += format_cell_number(value, decimals, layout.thousands, layout.decimal_comma);
    }
  }
  return std::nullopt;
}

// The lines of the table, header line first when Labeled, joined by the line
// ending, each followed by its trailing delimiter.
std::optional<PasteError> append_lines(const ParsedTable& pasted, const Rows& values,
                                       std::uint64_t decimals, std::string& out) {
  const PasteLayout& layout = pasted.layout;
  const std::string_view eol = line_ending_text(layout.line_ending);
  std::size_t line = 0;
  if (layout.kind == PasteKind::Labeled) {
    append_header_line(layout, out);
    append_trailing_delimiter(layout, line++, out);
  }
  for (std::size_t r = 0; r < values.size(); ++r, ++line) {
    if (line > 0) out += eol;
    if (auto error = append_value_line(pasted, values[r], r, decimals, out)) return error;
    append_trailing_delimiter(layout, line, out);
  }
  return std::nullopt;
}

void append_repeated(std::string_view text, std::uint64_t count, std::string& out) {
  for (std::uint64_t i = 0; i < count; ++i) out += text;
}

double breakpoint_at(const std::vector<double>& axis, std::size_t i) {
  return i < axis.size() ? axis[i] : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

std::optional<std::string> check_decimals_writable(std::uint64_t decimals) {
  if (decimals <= kMaxWriteDecimals) return std::nullopt;
  return fill(kTooManyDecimals, {fmt_uint(decimals)});
}

std::variant<std::string, PasteError> format_paste_grid(const ParsedTable& pasted,
                                                        const Rows& values,
                                                        std::uint64_t decimals) {
  if (!has_shape(values, pasted.rows, pasted.cols)) {
    return PasteError{{}, {}, fill(kShapeChanged, {fmt_uint(pasted.rows), fmt_uint(pasted.cols)})};
  }
  if (auto message = check_decimals_writable(decimals)) {
    return PasteError{{}, {}, *std::move(message)};
  }
  const PasteLayout& layout = pasted.layout;
  const std::string_view eol = line_ending_text(layout.line_ending);
  std::string out;
  if (layout.bom) out += kBom;
  append_repeated(eol, layout.leading_blank_lines, out);
  if (auto error = append_lines(pasted, values, decimals, out)) return *std::move(error);
  if (layout.trailing_newline) append_repeated(eol, layout.trailing_blank_lines + 1, out);
  return out;
}

std::string format_cell_number(double value, std::uint64_t decimals, std::optional<char> thousands,
                               bool decimal_comma) {
  if (decimals > kMaxWriteDecimals) return {};
  const std::string fixed = fixed_text(value, decimals);
  if (!std::isfinite(value)) return fixed;
  std::string_view digits = fixed;
  bool negative = digits.starts_with('-');
  if (negative) digits.remove_prefix(1);
  negative = negative && !is_zero_text(digits);

  const std::size_t point = digits.find('.');
  const std::string_view integer = digits.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);

  std::string out;
  out.reserve(fixed.size() + integer.size() / 3);
  if (negative) out.push_back('-');
  if (thousands && integer.size() >= 4) {
    append_grouped(integer, *thousands, out);
  } else {
    out += integer;
  }
  if (!fraction.empty()) {
    out.push_back(decimal_comma ? ',' : '.');
    out += fraction;
  }
  return out;
}

std::variant<std::size_t, std::string> require_readable_row(const Rows& values) {
  const auto first = std::find_if(values.begin(), values.end(), is_finite_row);
  if (first == values.end()) return std::string(kNoReadableRow);
  const auto unreadable = std::find_if_not(first, values.end(), is_finite_row);
  if (unreadable != values.end()) {
    const auto number = static_cast<std::uint64_t>(unreadable - values.begin()) + 1;
    return fill(kUnreadableBelow, {fmt_uint(number)});
  }
  return static_cast<std::size_t>(first - values.begin());
}

std::string format_recorded_rows(const Rows& values, std::size_t first, std::uint64_t decimals,
                                 char delimiter, LineEnding line_ending) {
  if (decimals > kMaxWriteDecimals) return {};
  const std::string_view eol = line_ending_text(line_ending);
  std::string out;
  for (std::size_t r = first; r < values.size(); ++r) {
    for (std::size_t c = 0; c < values[r].size(); ++c) {
      if (c > 0) out.push_back(delimiter);
      out += fixed_text(values[r][c], decimals);
    }
    out += eol;
  }
  return out;
}

std::optional<PasteError> verify_paste_output(std::string_view text, const Rows& expected,
                                              std::uint64_t decimals, const PasteFormat& format) {
  PasteParse parse = parse_pasted_table_as(text, format);
  if (auto* error = std::get_if<PasteError>(&parse)) return std::move(*error);
  const Rows& parsed = std::get<ParsedTable>(parse).values;
  // 10^decimals is exact up to 22 decimals, so the quotient is correctly
  // rounded; far beyond, it is infinite and the tolerance is 1e-9 alone.
  const double tolerance = 0.5 / std::pow(10.0, static_cast<double>(decimals)) + 1e-9;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected[i].empty()) continue;
    if (i >= parsed.size()) return PasteError{i, 0, std::string(kShapeMismatch)};
    for (std::size_t j = 0; j < expected[i].size(); ++j) {
      if (j >= parsed[i].size()) return PasteError{i, j, std::string(kShapeMismatch)};
      const double got = parsed[i][j];
      const double want = expected[i][j];
      if (std::abs(got - want) > tolerance) {
        return PasteError{i, j, fill(kCellDiffers, {fmt_num(got), fmt_num(want)})};
      }
    }
  }
  return std::nullopt;
}

// Vector equality compares the sizes, then every cell with ==, under which a
// NaN equals nothing and -0 equals 0.
bool tables_equal(const Rows& a, const Rows& b) { return a == b; }

std::string format_axis_label_at(std::size_t row, const SlotAxes& axes) {
  return fill(kAxisLabel,
              {fmt_num(breakpoint_at(axes.row, row)), fmt_num(breakpoint_at(axes.col, 0))});
}

}  // namespace gearloom
