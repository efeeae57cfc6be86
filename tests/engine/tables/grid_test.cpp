// Tests of the table paste parser: whole pastes through parse_pasted_table,
// the number test of one cell and the display form of errors.
#include "engine/tables/grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gearloom {
namespace {

using namespace std::literals;

// The expected messages are written out here and not taken from the parser, so a change of wording
// has to be made in both places.
constexpr std::string_view kEmptyClipboard =
    "Clipboard is empty. In WRT select the table (Ctrl+A) and copy it (Ctrl+C).";
constexpr std::string_view kMixedLineEndings = "Mixed line endings in pasted text";
constexpr std::string_view kMixedSeparators =
    "The paste mixes decimal points and decimal commas. Check Windows' number format and copy the "
    "table again.";
constexpr std::string_view kEmptyCell =
    "This cell is empty in the paste. Copy the whole table from WRT's Values tab again; Gearloom "
    "doesn't fill in missing values";

// An error about the paste as a whole has neither row nor col, and the display form then adds no
// position.
PasteError whole_paste(std::string_view message) { return {{}, {}, std::string(message)}; }

// row and col are 0-based, as PasteError holds them.
PasteError at_cell(std::uint64_t row, std::uint64_t col, std::string_view message) {
  return {row, col, std::string(message)};
}

// The message quotes the cell's text, so the cell passed here must match what the parser puts
// between the quotes.
PasteError not_a_number(std::uint64_t row, std::uint64_t col, std::string_view cell) {
  return at_cell(row, col, "'" + std::string(cell) + "' is not a number");
}

// One paste and what it must give: the error when `error` is set, else the
// values and layout facts (trailing_delim empty means no row had one).
struct PasteCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores. The defaults let a case name just what differs, but designated initializers must
  // follow the order of these fields.
  std::string_view name = {};
  // Texts with NUL bytes need the sv suffix; without it the view would end at the first NUL.
  std::string_view text = {};
  std::optional<PasteError> error = {};
  // Value cells only. For a labeled table the header row and header column are not part of it, so
  // a 3 by 3 paste gives 2 by 2 values.
  Rows values = {};
  // A first line whose corner is empty or a word, over numeric headers, gives a labeled table. A
  // number in the corner makes the table bare, and then 0, 800 and 900 are values of its first
  // row.
  PasteKind kind = PasteKind::Bare;
  // A tab wins over a semicolon. A comma separates cells only if there is more than one line, the
  // first line has a comma and the pieces are numbers: "1,5\\n2,5" has two columns, but "1,5"
  // alone is 1.5 and "1\\n2,5" holds 1 and 2.5.
  char delimiter = '\t';
  // Text without any line break also counts as Lf. Mixing CrLf with a lone LF or CR is an error
  // and not a third value.
  LineEnding line_ending = LineEnding::Lf;
  // Commas in groups of three are ambiguous, and a long integer without grouping decides: "1,234"
  // beside 123 is 1234, but beside 1500 it is 1.234. Negative numbers count for this, and so does
  // the corner cell.
  bool decimal_comma = false;
  // Empty when no cell uses grouping. It can be a point as well, when the decimal separator is a
  // comma: "1.234,5" is 1234.5.
  std::optional<char> thousands = {};
  // The longest run of characters after the decimal separator in any value cell, headers not
  // counted. "12.50" beside "3.125" gives 3. An exponent is counted too, so "1.5e-5" gives 4.
  std::uint64_t decimals = 0;
  // One entry per line, header line included. Only one blank cell is dropped from the end of a
  // row, so "5\\t\\t" still has two cells and is ragged beside a row of one.
  std::vector<bool> trailing_delim = {};
  // True when a break ends the last row. That break is not a blank line: after "3\\t4" three CrLf
  // breaks give a trailing newline and two trailing blank lines.
  bool trailing_newline = false;
  // Blank lines count only at the two ends. One between rows is read as a row with an empty cell
  // and gives an error.
  std::uint64_t leading_blank_lines = 0;
  std::uint64_t trailing_blank_lines = 0;
  // Set by none of the cases below that parse; the realistic paste further down covers a table
  // after a byte order mark.
  bool bom = false;
};

// Grouped by the decision the parser has to take. Many cases come in pairs that differ in one
// detail, so a changed rule shows which side of it moved.
const PasteCase kPasteCases[] = {
    // Nothing to read.
    {.name = "Empty", .text = "", .error = whole_paste(kEmptyClipboard)},
    {.name = "OnlyNuls", .text = "\0\0\0"sv, .error = whole_paste(kEmptyClipboard)},
    {.name = "OnlyBom", .text = "\xEF\xBB\xBF", .error = whole_paste(kEmptyClipboard)},
    {.name = "BomBeforeNuls", .text = "\xEF\xBB\xBF\0\0"sv, .error = whole_paste(kEmptyClipboard)},
    {.name = "OnlyBreaksAndSpaces", .text = "\n \t\n\t", .error = whole_paste(kEmptyClipboard)},
    {.name = "OnlyUnicodeSpaces",
     .text = "\xC2\xA0\xE3\x80\x80\r\n",
     .error = whole_paste(kEmptyClipboard)},

    // Line endings and blank lines.
    {.name = "TrailingNulsDropped", .text = "1\t2\0\0"sv, .values = {{1, 2}}},
    {.name = "CrLfWithFinalBreak",
     .text = "1\t2\r\n3\t4\r\n",
     .values = {{1, 2}, {3, 4}},
     .line_ending = LineEnding::CrLf,
     .trailing_newline = true},
    {.name = "CrLfTrailingBlankLines",
     .text = "1\t2\r\n3\t4\r\n\r\n\r\n",
     .values = {{1, 2}, {3, 4}},
     .line_ending = LineEnding::CrLf,
     .trailing_newline = true,
     .trailing_blank_lines = 2},
    {.name = "LeadingBlankLines", .text = "\n\n1\t2", .values = {{1, 2}}, .leading_blank_lines = 2},
    {.name = "CrLfThenLf", .text = "1\t2\r\n3\t4\n", .error = whole_paste(kMixedLineEndings)},
    {.name = "LoneCr", .text = "1\t2\r3\t4", .error = whole_paste(kMixedLineEndings)},
    {.name = "CrLfThenLoneCr", .text = "1\r\n2\r", .error = whole_paste(kMixedLineEndings)},
    {.name = "BlankLineInside", .text = "1\n\n2", .error = at_cell(1, 0, kEmptyCell)},
    {.name = "SpaceLineIsNotASeparator", .text = "1\n \n", .error = at_cell(1, 0, kEmptyCell)},

    // Delimiters.
    {.name = "CommasWithPoints",
     .text = "1.5,2.5\n3.5,4.5",
     .values = {{1.5, 2.5}, {3.5, 4.5}},
     .delimiter = ',',
     .decimals = 1},
    {.name = "CommaSeparatedIntegers",
     .text = "1,5\n2,5",
     .values = {{1, 5}, {2, 5}},
     .delimiter = ','},
    {.name = "CommaOnOneLineIsADecimalComma",
     .text = "1,5",
     .values = {{1.5}},
     .decimal_comma = true,
     .decimals = 1},
    {.name = "CommasOnOneLineNotANumber", .text = "1,2,3", .error = not_a_number(0, 0, "1,2,3")},
    {.name = "CommaListNeedsCommaInFirstLine",
     .text = "1\n2,5",
     .values = {{1}, {2.5}},
     .decimal_comma = true,
     .decimals = 1},
    {.name = "CommaListNeedsNumbersEverywhere",
     .text = "1,5\nx,5",
     .error = not_a_number(1, 0, "x,5")},
    {.name = "SemicolonWithDecimalCommas",
     .text = "1;2,5\n3;4,5",
     .values = {{1, 2.5}, {3, 4.5}},
     .delimiter = ';',
     .decimal_comma = true,
     .decimals = 1},
    {.name = "TabBeforeSemicolon", .text = "1\t2;3", .error = not_a_number(0, 1, "2;3")},

    // Decimal and thousands separators.
    {.name = "GroupedCommasAreThousands",
     .text = "1,234\t12,345\t123",
     .values = {{1234, 12345, 123}},
     .thousands = ','},
    {.name = "LongIntegerMakesCommasDecimal",
     .text = "1,234\t12,345\t1500",
     .values = {{1.234, 12.345, 1500}},
     .decimal_comma = true,
     .decimals = 3},
    {.name = "NegativeLongIntegerCounts",
     .text = "1,234\t-1500",
     .values = {{1.234, -1500}},
     .decimal_comma = true,
     .decimals = 3},
    {.name = "ThousandsCommaDecimalPoint",
     .text = "1,234.5\t2.5",
     .values = {{1234.5, 2.5}},
     .thousands = ',',
     .decimals = 1},
    {.name = "ThousandsPointDecimalComma",
     .text = "1.234,5\t2,5",
     .values = {{1234.5, 2.5}},
     .decimal_comma = true,
     .thousands = '.',
     .decimals = 1},
    {.name = "CornerCountsAsLongInteger",
     .text = "--1500\t1,234\n1\t2",
     .values = {{2}},
     .kind = PasteKind::Labeled,
     .decimal_comma = true},
    {.name = "PointsAndCommasMixed", .text = "1,5\t2.5", .error = whole_paste(kMixedSeparators)},

    // Trailing delimiters and ragged rows.
    {.name = "TrailingTabOnEveryRow",
     .text = "1\t2\t\n3\t4\t",
     .values = {{1, 2}, {3, 4}},
     .trailing_delim = {true, true}},
    {.name = "TrailingTabOnLongerRow",
     .text = "1\t2\n3\t4\t",
     .values = {{1, 2}, {3, 4}},
     .trailing_delim = {false, true}},
    {.name = "TrailingBlankCellOfSpaces",
     .text = "1\t \n2\t ",
     .values = {{1}, {2}},
     .trailing_delim = {true, true}},
    {.name = "RaggedAfterOneTrailingCellDropped",
     .text = "1\n5\t\t\n3",
     .error = PasteError{1,
                         {},
                         "This row has 2 cells but row 1 has 1. Copy the whole table from WRT "
                         "again (Ctrl+A, then Ctrl+C)"}},

    // Labeled and Bare tables.
    {.name = "LabeledWithEmptyCorner",
     .text = "\t800\t900\n1000\t1\t2\n2000\t3\t4",
     .values = {{1, 2}, {3, 4}},
     .kind = PasteKind::Labeled},
    {.name = "NumberCornerMakesBare",
     .text = "0\t800\t900\n1000\t1\t2\n2000\t3\t4",
     .values = {{0, 800, 900}, {1000, 1, 2}, {2000, 3, 4}}},
    {.name = "WordHeaderMakesBare",
     .text = "RPM\t800\tx\n1000\t1\t2",
     .error = not_a_number(0, 0, "RPM")},
    {.name = "WordOverNumber", .text = "x\n5", .error = not_a_number(0, 0, "x")},
    {.name = "LabeledEmptyValueCell",
     .text = "RPM\t800\t900\n1000\t1\t2\n2000\t\t4",
     .error = at_cell(2, 1, kEmptyCell)},
    {.name = "GroupedHeadersSetThousands",
     .text = "RPM\t1,000\t2,000\n1,500\t1.5\t2.5",
     .values = {{1.5, 2.5}},
     .kind = PasteKind::Labeled,
     .thousands = ',',
     .decimals = 1},
    {.name = "HeaderDecimalsDoNotCount",
     .text = "RPM\t0.125\n1000\t1.5",
     .values = {{1.5}},
     .kind = PasteKind::Labeled,
     .decimals = 1},

    // Values and decimals.
    {.name = "DecimalsTakeTheLongest",
     .text = "12.50\t3.125",
     .values = {{12.5, 3.125}},
     .decimals = 3},
    {.name = "DecimalsAfterLastPointWithExponent",
     .text = "1.5e-5",
     .values = {{1.5e-5}},
     .decimals = 4},
    {.name = "DecimalsAfterDecimalComma",
     .text = "1,25\t3,5",
     .values = {{1.25, 3.5}},
     .decimal_comma = true,
     .decimals = 2},
    {.name = "PaddedCell",
     .text = " 7 \t\xC2\xA0"
             "8",
     .values = {{7, 8}}},
    {.name = "InfinityWord", .text = "inf", .error = not_a_number(0, 0, "inf")},
    {.name = "NanWord", .text = "1\tNaN", .error = not_a_number(0, 1, "NaN")},
    {.name = "Overflow", .text = "1e400", .error = not_a_number(0, 0, "1e400")},
};

class PasteCaseTest : public ::testing::TestWithParam<PasteCase> {};

// A case with an error checks message and position only. Every other case checks all layout facts,
// so a fact not named in the case must have its default.
TEST_P(PasteCaseTest, Parses) {
  const PasteCase& c = GetParam();
  const PasteParse parse = parse_pasted_table(c.text);
  if (c.error) {
    const PasteError* error = std::get_if<PasteError>(&parse);
    ASSERT_NE(error, nullptr) << "parsed, expected: " << c.error->message;
    EXPECT_EQ(error->message, c.error->message);
    EXPECT_EQ(error->row, c.error->row);
    EXPECT_EQ(error->col, c.error->col);
    // No table exists in this branch, and the checks below need one.
    return;
  }
  const ParsedTable* table = std::get_if<ParsedTable>(&parse);
  // The message is built only when the assertion fails, so the std::get here runs only if the
  // parse did hold an error.
  ASSERT_NE(table, nullptr) << paste_error_text(std::get<PasteError>(parse));
  const PasteLayout& layout = table->layout;
  // Compared exactly: a cell must read as the same double that the compiler makes of the literal.
  EXPECT_EQ(table->values, c.values);
  EXPECT_EQ(table->rows, c.values.size());
  // Reads the first expected row, so a case without an error must list at least one.
  EXPECT_EQ(table->cols, c.values.front().size());
  EXPECT_EQ(layout.kind, c.kind);
  EXPECT_EQ(layout.delimiter, c.delimiter);
  EXPECT_EQ(layout.line_ending, c.line_ending);
  EXPECT_EQ(layout.decimal_comma, c.decimal_comma);
  EXPECT_EQ(layout.thousands, c.thousands);
  EXPECT_EQ(layout.decimals, c.decimals);
  // The header row is a line of the paste but not a row of values, hence the extra entry.
  const std::size_t lines = c.values.size() + (c.kind == PasteKind::Labeled ? 1 : 0);
  // An empty list in the case stands for no trailing delimiter on any line and is widened to the
  // full length before comparing.
  const std::vector<bool> trailing =
      c.trailing_delim.empty() ? std::vector<bool>(lines, false) : c.trailing_delim;
  EXPECT_EQ(layout.trailing_delim, trailing);
  EXPECT_EQ(layout.trailing_newline, c.trailing_newline);
  EXPECT_EQ(layout.leading_blank_lines, c.leading_blank_lines);
  EXPECT_EQ(layout.trailing_blank_lines, c.trailing_blank_lines);
  EXPECT_EQ(layout.bom, c.bom);
}

// Without this generator the tests would be numbered, and adding a case would rename those after
// it.
INSTANTIATE_TEST_SUITE_P(Grid, PasteCaseTest, ::testing::ValuesIn(kPasteCases),
                         [](const ::testing::TestParamInfo<PasteCase>& info) {
                           return std::string(info.param.name);
                         });

// Combines what the single cases test apart: a byte order mark, an empty corner, CrLf breaks and a
// trailing tab on each line.
TEST(ParsePastedTable, RealisticWrtPaste) {
  const PasteParse parse =
      parse_pasted_table("\xEF\xBB\xBF\t800\t900\t\r\n1000\t1.5\t2.5\t\r\n2000\t3.5\t4.5\t\r\n");
  const ParsedTable* table = std::get_if<ParsedTable>(&parse);
  ASSERT_NE(table, nullptr) << paste_error_text(std::get<PasteError>(parse));
  const PasteLayout& layout = table->layout;
  EXPECT_TRUE(layout.bom);
  EXPECT_EQ(layout.kind, PasteKind::Labeled);
  EXPECT_EQ(layout.line_ending, LineEnding::CrLf);
  EXPECT_TRUE(layout.trailing_newline);
  // The final break ends the last row and leaves no blank line behind it.
  EXPECT_EQ(layout.trailing_blank_lines, 0u);
  // Three entries for two rows of values, because the header line has its own.
  EXPECT_EQ(layout.trailing_delim, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(layout.decimals, 1u);
  // The corner is present but empty. In a bare table it would be missing altogether, as a later
  // test shows.
  EXPECT_EQ(layout.corner, "");
  EXPECT_EQ(layout.header_row, (std::vector<std::string>{"800", "900"}));
  EXPECT_EQ(layout.header_col, (std::vector<std::string>{"1000", "2000"}));
  EXPECT_EQ(table->col_axis, (std::vector<double>{800, 900}));
  EXPECT_EQ(table->row_axis, (std::vector<double>{1000, 2000}));
  // Holds the text of the value cells only; headers are kept in their own lists and the trailing
  // empty cells are gone.
  EXPECT_EQ(layout.raw, (std::vector<std::vector<std::string>>{{"1.5", "2.5"}, {"3.5", "4.5"}}));
  EXPECT_EQ(table->values, (Rows{{1.5, 2.5}, {3.5, 4.5}}));
  EXPECT_EQ(table->rows, 2u);
  EXPECT_EQ(table->cols, 2u);
}

// Header cells are kept twice: as typed, spaces and grouping included, and as numbers on the axes.
// So "1,200 " stays as text and reads as 1200.
TEST(ParsePastedTable, HeadersKeepTheirTextAndReadAsAxes) {
  // An empty corner, a plain word, and a text with spaces and a backslash; none is a number, so
  // the table stays labeled each time.
  for (const std::string corner : {"", "RPM", " Load \\ RPM "}) {
    SCOPED_TRACE(corner);
    const PasteParse parse = parse_pasted_table(corner + "\t 800\t1,200 \n-0.5\t1\t2\n2.5e1\t3\t4");
    const ParsedTable* table = std::get_if<ParsedTable>(&parse);
    ASSERT_NE(table, nullptr) << paste_error_text(std::get<PasteError>(parse));
    EXPECT_EQ(table->layout.kind, PasteKind::Labeled);
    EXPECT_EQ(table->layout.corner, corner);
    EXPECT_EQ(table->layout.header_row, (std::vector<std::string>{" 800", "1,200 "}));
    EXPECT_EQ(table->layout.header_col, (std::vector<std::string>{"-0.5", "2.5e1"}));
    EXPECT_EQ(table->col_axis, (std::vector<double>{800, 1200}));
    EXPECT_EQ(table->row_axis, (std::vector<double>{-0.5, 25}));
  }
}

// For a bare table the header fields and axes are missing, not empty lists, so a reader can tell
// the two kinds apart.
TEST(ParsePastedTable, BareTableHasNoHeaders) {
  const PasteParse parse = parse_pasted_table("1\t2\n3\t4");
  const ParsedTable& table = std::get<ParsedTable>(parse);
  EXPECT_FALSE(table.layout.corner);
  EXPECT_FALSE(table.layout.header_row);
  EXPECT_FALSE(table.layout.header_col);
  EXPECT_FALSE(table.row_axis);
  EXPECT_FALSE(table.col_axis);
}

// Spaces stay in raw but don't disturb the values: " 1,5" is kept as typed and reads as 1.5. The
// blank cell after the trailing tab is dropped from raw as well.
TEST(ParsePastedTable, RawKeepsCellsUntrimmed) {
  const PasteParse parse = parse_pasted_table(" 7 \t8\t\n 1,5\t2\t");
  const ParsedTable& table = std::get<ParsedTable>(parse);
  EXPECT_EQ(table.layout.raw, (std::vector<std::vector<std::string>>{{" 7 ", "8"}, {" 1,5", "2"}}));
  EXPECT_EQ(table.values, (Rows{{7, 8}, {1.5, 2}}));
}

// 2000 rows of 60 make 120000 cells. Each holds its own running number, so a shifted or lost cell
// shows as a wrong value. The corner is 0, a number, which keeps the table bare and its first row
// among the values.
TEST(ParsePastedTable, LargeTableHasNoSizeLimit) {
  constexpr int kRows = 2000;
  constexpr int kCols = 60;
  std::string text;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      text += std::to_string(r * kCols + c);
      text += c + 1 < kCols ? "\t" : "\r\n";
    }
  }
  const PasteParse parse = parse_pasted_table(text);
  const ParsedTable* table = std::get_if<ParsedTable>(&parse);
  ASSERT_NE(table, nullptr) << paste_error_text(std::get<PasteError>(parse));
  ASSERT_EQ(table->rows, std::uint64_t{kRows});
  ASSERT_EQ(table->cols, std::uint64_t{kCols});
  EXPECT_EQ(table->values[kRows - 1][kCols - 1], kRows * kCols - 1);
  // A cell from the middle, 1234 * 60 + 56 = 74096, in case only the ends are right.
  EXPECT_EQ(table->layout.raw[1234][56], std::to_string(1234 * kCols + 56));
}

struct NumberCase {
  std::string_view text;
  // The separator to accept between groups of three digits; empty means grouping is not allowed.
  std::optional<char> thousands;
  bool decimal_comma;
  // Empty when the text must be refused.
  std::optional<double> expected;
};

constexpr double kMax = std::numeric_limits<double>::max();
// The smallest positive double. Texts far below it read as zero and are not refused.
constexpr double kTiny = std::numeric_limits<double>::denorm_min();

// Range is judged on the value and not on the exponent: "0.000001e310" is 1e304 and reads,
// "0.00000000001e320" is 1e309 and is refused, and zero with a huge exponent is zero. Grouping
// makes the rules stricter: "+1.5" and "5." are numbers, but "+1,234" and "1,234." are not, and
// every group after the first needs exactly three digits. With a decimal comma and no thousands
// separator, a point is still read as the decimal point.
const NumberCase kNumberCases[] = {
    // Grammar.
    {"7", {}, false, 7},
    {" \t7\xE2\x80\xAF", {}, false, 7},
    {"", {}, false, {}},
    {" \xC2\xA0", {}, false, {}},
    {"+1.5", {}, false, 1.5},
    {"-1.5", {}, false, -1.5},
    {".5", {}, false, 0.5},
    {"5.", {}, false, 5},
    {"007", {}, false, 7},
    {"1E+2", {}, false, 100},
    {"2e-1", {}, false, 0.2},
    {".", {}, false, {}},
    {"-", {}, false, {}},
    {"+-1", {}, false, {}},
    {"--1", {}, false, {}},
    {"1e", {}, false, {}},
    {"1e+", {}, false, {}},
    {"e5", {}, false, {}},
    {"1.2.3", {}, false, {}},
    {"1 2", {}, false, {}},
    {"1e2.5", {}, false, {}},
    {"0x10", {}, false, {}},
    {"1,5", {}, false, {}},
    // Words and ranges: only finite numbers; too small reads as zero.
    {"inf", {}, false, {}},
    {"-infinity", {}, false, {}},
    {"NaN", {}, false, {}},
    {"1e400", {}, false, {}},
    {"-1e400", {}, false, {}},
    {"0.00000000001e320", {}, false, {}},
    {"1.7976931348623157e308", {}, false, kMax},
    {"0.000001e310", {}, false, 1e304},
    {"0e99999999999999999999", {}, false, 0},
    {"5e-324", {}, false, kTiny},
    {"1e-400", {}, false, 0.0},
    {"-1e-400", {}, false, -0.0},
    {"100000e-330", {}, false, 0.0},
    {"1e-99999999999999999999", {}, false, 0.0},
    // Thousands commas.
    {"1,234", ',', false, 1234},
    {"1,234,567", ',', false, 1234567},
    {"-12,345.5", ',', false, -12345.5},
    {"1234", ',', false, 1234},
    {"1,5", ',', false, {}},
    {"1234,5", ',', false, {}},
    {"1234,567", ',', false, {}},
    {"1,2345678", ',', false, {}},
    {"1,23", ',', false, {}},
    {"1,234.5.6", ',', false, {}},
    {",234", ',', false, {}},
    {"1,234.", ',', false, {}},
    {"1.234,567", ',', false, {}},
    {"+1,234", ',', false, {}},
    // Thousands points with a decimal comma.
    {"1.234,5", '.', true, 1234.5},
    {"-1.234.567", '.', true, -1234567},
    {"12,5", '.', true, 12.5},
    {"1.23,5", '.', true, {}},
    // Decimal comma alone.
    {"1,5", {}, true, 1.5},
    {"1.5", {}, true, 1.5},
    {"-1,5e3", {}, true, -1500},
    {"1,2,3", {}, true, {}},
};

class NumberCaseTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberCaseTest, Reads) {
  const NumberCase& c = GetParam();
  const std::optional<double> got = parse_number_text(c.text, c.thousands, c.decimal_comma);
  // Stops the test when only one side has a value, so neither is read while empty.
  ASSERT_EQ(got.has_value(), c.expected.has_value()) << (got ? *got : 0.0);
  if (got) {
    EXPECT_EQ(*got, *c.expected);
    // 0.0 and -0.0 compare equal, so the sign is checked apart: "-1e-400" must read as negative
    // zero.
    EXPECT_EQ(std::signbit(*got), std::signbit(*c.expected));
  }
}

INSTANTIATE_TEST_SUITE_P(Grid, NumberCaseTest, ::testing::ValuesIn(kNumberCases),
                         [](const ::testing::TestParamInfo<NumberCase>& info) {
                           // The texts hold points, signs and spaces, which a test name can't, so
                           // the index is used. A case put in the middle renumbers those after it.
                           return "Case" + std::to_string(info.index);
                         });

// PasteError counts from 0 and the text from 1: row 2, col 0 is shown as row 3, column 1. A col
// without a row is not shown at all.
TEST(PasteErrorText, CountsFromOne) {
  EXPECT_EQ(paste_error_text({{}, {}, "Bad"}), "Bad");
  EXPECT_EQ(paste_error_text({0, {}, "Bad"}), "Bad (row 1)");
  EXPECT_EQ(paste_error_text({2, 0, "Bad"}), "Bad (row 3, column 1)");
  EXPECT_EQ(paste_error_text({{}, 4, "Bad"}), "Bad");
}

// The position counts lines and cells of the paste, headers included. The gap lies in the second
// row and first column of the values, but is shown as row 3, column 2, where the user sees it in
// the copied table.
TEST(PasteErrorText, ShowsWhereAValueIsMissing) {
  const PasteParse parse = parse_pasted_table("RPM\t800\t900\n1000\t1\t2\n2000\t\t4");
  EXPECT_EQ(paste_error_text(std::get<PasteError>(parse)),
            std::string(kEmptyCell) + " (row 3, column 2)");
}

}  // namespace
}  // namespace gearloom
