// Tests of copy-out: pasted tables written back byte for byte, changed cells
// in the paste's number format, the read-back check, the partial path's
// helpers and the messages of each.
#include "engine/tables/grid_write.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/core/rows.h"
#include "engine/tables/grid.h"
#include "engine/tables/slot.h"
#include "tests/engine/special_values.h"

namespace gearloom {
namespace {

using namespace std::literals;

// An error as one comparable line: the message and where it stands (0-based).
std::string describe(const std::optional<PasteError>& error) {
  // An absent row or column prints as a dash, so an error about the whole text reads "@row=-
  // @col=-" and cannot be mistaken for one at row 0.
  if (!error) return "no error";
  std::string text = error->message;
  text += " @row=" + (error->row ? std::to_string(*error->row) : "-"s);
  text += " @col=" + (error->col ? std::to_string(*error->col) : "-"s);
  return text;
}

// Puts either outcome on one line. The "text: " prefix keeps a written table apart from an error,
// so a writer that returned a message as its text would still fail the comparison.
std::string describe_written(const std::variant<std::string, PasteError>& written) {
  if (const auto* error = std::get_if<PasteError>(&written)) return describe(*error);
  return "text: " + std::get<std::string>(written);
}

PasteError whole(std::string_view message) { return {{}, {}, std::string(message)}; }

// Row and column count from 0. The writer reports places in the value grid, while a parser error
// met during the read-back keeps its place in the text.
PasteError at(std::uint64_t row, std::uint64_t col, std::string_view message) {
  return {row, col, std::string(message)};
}

// The parse of a text the test expects to read.
std::optional<ParsedTable> parse_ok(std::string_view text) {
  // ADD_FAILURE marks the test failed but lets it run on, so callers must ASSERT on the returned
  // optional before they dereference it.
  PasteParse parse = parse_pasted_table(text);
  if (auto* table = std::get_if<ParsedTable>(&parse)) return std::move(*table);
  ADD_FAILURE() << "paste did not parse: " << paste_error_text(std::get<PasteError>(parse));
  return std::nullopt;
}

// Names each parameterized test after its case. GoogleTest needs these names to be unique within a
// suite and free of spaces and punctuation.
template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  return std::string(info.param.name);
}

// --- Unchanged tables come back byte for byte ------------------------------

struct RoundTripCase {
  std::string_view name;
  // A text with embedded NULs needs the sv suffix, because a plain literal would be cut at its
  // first NUL when it is converted to a view.
  std::string_view text;
  // What is written back when it differs from the text (trailing NULs).
  std::optional<std::string_view> written = {};
};

// Where a digit follows the byte order mark, the text is split into two literals: a hex escape
// takes every hex digit after it, so "\xBF" directly before "1" would be read as one escape too
// large for a char.
const RoundTripCase kRoundTripCases[] = {
    {"TabLf", "1\t2\n3\t4"},
    {"TabCrLfFinalBreak", "1.5\t2.5\r\n3.5\t4.5\r\n"},
    {"SemicolonCrLfBom",
     "\xEF\xBB\xBF"
     "1;2\r\n3;4\r\n"},
    {"CommaDelimiter", "1.5,2.5\n3.5,4.5\n"},
    {"CommaDelimiterIntegers", "1,5\n2,5"},
    {"SemicolonDecimalComma", "1;2,5\r\n3;4,5"},
    {"LeadingAndTrailingBlankLines", "\n\n1\t2\n3\t4\n\n\n"},
    {"CrLfBlankLinesBom", "\xEF\xBB\xBF\r\n1\t2\r\n3\t4\r\n\r\n"},
    {"NoTrailingNewline", "10.25\t-3.5"},
    {"SingleCell", "42"},
    {"TrailingDelimiterOnSomeLines", "1\t2\n3\t4\t\n5\t6\n"},
    {"TrailingDelimiterOnAllLines", "1;2;\r\n3;4;\r\n"},
    {"LabeledEmptyCorner", "\t800\t900\n1000\t1\t2\n2000\t3\t4\n"},
    {"LabeledCornerText", "RPM\\TPS\t800\t900\n1000\t1.5\t2\n2000\t3\t4.25"},
    {"LabeledTrailingDelimiters", "RPM\t800\t900\t\r\n1000\t1.5\t2\t\r\n2000\t3\t4.25\t\r\n"},
    {"LabeledTrailingDelimiterOnHeaderOnly", "rpm\t800\t900\t\n1000\t1\t2\n2000\t3\t4"},
    {"LabeledBomSemicolonDecimalComma",
     "\xEF\xBB\xBF"
     "rpm;800;900\r\n1000;1,5;2\r\n2000;3;4,25\r\n\r\n"},
    {"LabeledUnicodeCorner", "Tr\xC3\xA4ger \xE2\x86\x93\t 800 \t900\n1000\t1\t2\n2000\t3\t4"},
    {"DecimalCommaPointThousands", "1.234,5\t2,5\n-12.345,75\t0,25\n"},
    {"CommaThousandsDecimalPoint", "1,234.5\t2.5\n12,345\t-0.75\n"},
    {"CommaThousandsIntegers", "1,234\t12,345\n5\t6"},
    {"LongIntegers", "1500\t2000\n-2500\t3000.5\n"},
    {"SpacesAroundCells", " 1.5 \t  2\n3\t 4.25 \n"},
    {"NoBreakSpaceAroundCell",
     "\xC2\xA0"
     "7\t8\n9\t10"},
    {"PlusSigns", "+1.5\t-2\n+0\t3\n"},
    {"ExponentTexts", "1.5e-5\t2E3\n3e+2\t4.0\n"},
    {"NegativeZero", "-0\t0\n-0.0\t0.00\n"},
    {"TrailingZerosKept", "10.50\t3.000\n1\t2.1\n"},
    {"TrailingNulsDropped", "1\t2\r\n\0\0"sv, "1\t2\r\n"},
};

class RoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTripTest, UnchangedTableIsWrittenAsPasted) {
  const RoundTripCase& c = GetParam();
  const std::optional<ParsedTable> pasted = parse_ok(c.text);
  ASSERT_TRUE(pasted);
  // The pasted values go in again as the new values, so no cell counts as changed and the writer
  // has to reuse each cell's own text. Formatting anew would fail cases such as
  // "10.50\t3.000\n1\t2.1", where one common count of decimals would alter some of the cells.
  const auto written = format_paste_grid(*pasted, pasted->values, pasted->layout.decimals);
  const std::string expected(c.written.value_or(c.text));
  EXPECT_EQ(describe_written(written), "text: " + expected);
  // The read-back check gets the expected text rather than the written one, so a fault in the
  // writer does not also show up as a failure of the check.
  EXPECT_EQ(describe(verify_paste_output(expected, pasted->values, pasted->layout.decimals,
                                         paste_format_of(pasted->layout))),
            "no error");
}

INSTANTIATE_TEST_SUITE_P(GridWrite, RoundTripTest, ::testing::ValuesIn(kRoundTripCases),
                         case_name<RoundTripCase>);

// --- Changed cells are written anew in the paste's number format ----------

struct Change {
  // Indexes into the value grid from 0, without the header line and header column: in the labeled
  // case {1, 1, 4.3} replaces the 4.25 of the line that starts with 2000.
  std::size_t row;
  std::size_t col;
  double value;
};

struct ChangedCase {
  std::string_view name;
  std::string_view text;
  // Applied in order, so a later change to the same cell wins. One case sets a cell to 9 and back
  // to 1.5 to show that only the final value counts.
  std::vector<Change> changes;
  std::optional<std::uint64_t> decimals;  // the layout's when none
  std::string_view written;
};

const ChangedCase kChangedCases[] = {
    {"DecimalCommaWithPointGroups",
     "1.234,5\t2,5\n12.345,75\t0,25\n",
     {{0, 1, -1234.5}},
     {},
     "1.234,5\t-1.234,50\n12.345,75\t0,25\n"},
    {"DecimalCommaWithoutGroups",
     "1,5\t2,5\r\n3,5\t4,5",
     {{1, 0, 12345.25}},
     {},
     "1,5\t2,5\r\n12345,2\t4,5"},
    {"SemicolonDecimalComma", "1;2,5\r\n3;4,5", {{0, 0, 0.5}}, {}, "0,5;2,5\r\n3;4,5"},
    {"CommaGroupsWithPoint",
     "1,234.5\t2.5\n12,345\t-0.75\n",
     {{0, 1, 1234567.125}, {1, 1, -0.004}},
     {},
     "1,234.5\t1,234,567.12\n12,345\t0.00\n"},
    {"ThreeIntegerDigitsUngrouped", "1,234.5\t2.5", {{0, 1, 999.5}}, {}, "1,234.5\t999.5"},
    {"RoundingUpAddsAGroup", "1,234.5\t2.5", {{0, 1, -999.96}}, {}, "1,234.5\t-1,000.0"},
    {"RoundsToZeroWithoutSign", "0.5\t1.0", {{0, 0, -0.04}, {0, 1, -0.06}}, {}, "0.0\t-0.1"},
    {"NegativeZeroEqualsPastedZero", "0\t1", {{0, 0, -0.0}}, {}, "0\t1"},
    {"LabeledKeepsHeadersAndTrailingDelimiters",
     "RPM\t800\t900\t\n1000\t1.5\t2\t\n2000\t3\t4.25\t\n",
     {{1, 1, 4.3}},
     {},
     "RPM\t800\t900\t\n1000\t1.5\t2\t\n2000\t3\t4.30\t\n"},
    {"UnchangedNeighboursKeepTheirSpaces",
     " 1.5 \t 2 \n3\t4\n",
     {{0, 0, 1.25}},
     {},
     "1.2\t 2 \n3\t4\n"},
    {"MoreDecimalsThanPasted", "1\t2", {{0, 1, 2.5}}, 2, "1\t2.50"},
    {"BackToThePastedValue", "1.5\t2.5", {{0, 0, 9}, {0, 0, 1.5}}, {}, "1.5\t2.5"},
};

class ChangedCellTest : public ::testing::TestWithParam<ChangedCase> {};

TEST_P(ChangedCellTest, IsWrittenInThePasteFormat) {
  const ChangedCase& c = GetParam();
  const std::optional<ParsedTable> pasted = parse_ok(c.text);
  ASSERT_TRUE(pasted);
  // A copy takes the changes, because the writer needs the untouched paste to tell which cells
  // differ from it.
  Rows values = pasted->values;
  for (const Change& change : c.changes) values.at(change.row).at(change.col) = change.value;
  const std::uint64_t decimals = c.decimals.value_or(pasted->layout.decimals);
  const auto written = format_paste_grid(*pasted, values, decimals);
  EXPECT_EQ(describe_written(written), "text: " + std::string(c.written));
  // Rounding while writing must stay within the check's tolerance. For 12345.25 written as 12345,2
  // the gap is 0.05, just the half unit allowed at one decimal.
  EXPECT_EQ(
      describe(verify_paste_output(c.written, values, decimals, paste_format_of(pasted->layout))),
      "no error");
}

INSTANTIATE_TEST_SUITE_P(GridWrite, ChangedCellTest, ::testing::ValuesIn(kChangedCases),
                         case_name<ChangedCase>);

// --- Layout details a parse cannot produce --------------------------------

struct LayoutEditCase {
  std::string_view name;
  std::string_view text;
  void (*edit)(PasteLayout&);
  std::string_view written;
};

// The layout's parts need not agree with each other. Of four trailing-delimiter flags for two
// lines the first two are used, and lines past the end of the list get no delimiter. Without a
// corner or header column the empty cells still get their delimiter, so "\t1\t2" keeps the values
// under their headings.
const LayoutEditCase kLayoutEditCases[] = {
    {"TrailingDelimitersBeyondTheLinesIgnored", "1\t2\n3\t4",
     [](PasteLayout& l) {
       l.trailing_delim = {false, true, true, true};
     },
     "1\t2\n3\t4\t"},
    {"LinesBeyondTheTrailingDelimitersGetNone", "1\t2\n3\t4",
     [](PasteLayout& l) { l.trailing_delim = {true}; }, "1\t2\t\n3\t4"},
    {"NoTrailingNewlineIgnoresTrailingBlankLines", "1\t2",
     [](PasteLayout& l) { l.trailing_blank_lines = 3; }, "1\t2"},
    {"TwoLeadingBlankLines", "1\t2\r\n", [](PasteLayout& l) { l.leading_blank_lines = 2; },
     "\r\n\r\n1\t2\r\n"},
    {"LabeledWithoutCornerOrHeaderColumn", "RPM\t800\t900\n1000\t1\t2",
     [](PasteLayout& l) {
       l.corner.reset();
       l.header_col.reset();
     },
     "\t800\t900\n\t1\t2"},
};

class LayoutEditTest : public ::testing::TestWithParam<LayoutEditCase> {};

TEST_P(LayoutEditTest, IsWrittenAsTheLayoutSays) {
  const LayoutEditCase& c = GetParam();
  std::optional<ParsedTable> pasted = parse_ok(c.text);
  ASSERT_TRUE(pasted);
  c.edit(pasted->layout);
  const auto written = format_paste_grid(*pasted, pasted->values, pasted->layout.decimals);
  EXPECT_EQ(describe_written(written), "text: " + std::string(c.written));
}

INSTANTIATE_TEST_SUITE_P(GridWrite, LayoutEditTest, ::testing::ValuesIn(kLayoutEditCases),
                         case_name<LayoutEditCase>);

// --- What cannot be written ------------------------------------------------

constexpr std::string_view kBareTwoByTwo = "1\t2\n3\t4";
constexpr std::string_view kLabeledTwoByTwo = "RPM\t800\t900\n1000\t1\t2\n2000\t3\t4";

struct RefusedCase {
  std::string_view name;
  std::string_view text;
  Rows values;
  std::uint64_t decimals;
  // Refusals carry value coordinates: the NaN in the labeled table is reported at (1, 0), although
  // in the text that cell stands in the third line and second column.
  PasteError error;
};

// The shape must match for each row by itself: {{1, 2}, {3}} has the right number of rows but is
// refused. The largest 64-bit count is included because adding anything to it would wrap around to
// a small number.
const RefusedCase kRefusedCases[] = {
    {"RowMissing", kBareTwoByTwo, {{1, 2}}, 0, whole("Shape changed: expected 2 x 2")},
    {"RowAdded",
     kBareTwoByTwo,
     {{1, 2}, {3, 4}, {5, 6}},
     0,
     whole("Shape changed: expected 2 x 2")},
    {"RowShorter", kBareTwoByTwo, {{1, 2}, {3}}, 0, whole("Shape changed: expected 2 x 2")},
    {"ColumnAdded",
     kLabeledTwoByTwo,
     {{1, 2, 0}, {3, 4, 0}},
     0,
     whole("Shape changed: expected 2 x 2")},
    {"NaNAtValueCoordinates",
     kLabeledTwoByTwo,
     {{1, 2}, {kNaN, 4}},
     0,
     at(1, 0, "Value is not a finite number")},
    {"Infinity", kBareTwoByTwo, {{1, -kInf}, {3, 4}}, 0, at(0, 1, "Value is not a finite number")},
    {"DecimalsAboveTheLimit",
     kBareTwoByTwo,
     {{1, 2}, {3, 4}},
     kMaxWriteDecimals + 1,
     whole("Too many decimals to write (65536)")},
    {"LargestDecimals",
     kBareTwoByTwo,
     {{1, 2}, {3, 4}},
     std::numeric_limits<std::uint64_t>::max(),
     whole("Too many decimals to write (18446744073709551615)")},
};

class RefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedTest, AnswersTheMessage) {
  const RefusedCase& c = GetParam();
  const std::optional<ParsedTable> pasted = parse_ok(c.text);
  ASSERT_TRUE(pasted);
  EXPECT_EQ(describe_written(format_paste_grid(*pasted, c.values, c.decimals)), describe(c.error));
}

INSTANTIATE_TEST_SUITE_P(GridWrite, RefusedTest, ::testing::ValuesIn(kRefusedCases),
                         case_name<RefusedCase>);

// The limit itself is still allowed. No value means the count may be written; otherwise the
// returned text is the same message the writer reports for the whole table.
TEST(CheckDecimalsWritable, RefusesAboveTheLimitOnly) {
  EXPECT_EQ(check_decimals_writable(0), std::nullopt);
  EXPECT_EQ(check_decimals_writable(kMaxWriteDecimals), std::nullopt);
  EXPECT_EQ(check_decimals_writable(kMaxWriteDecimals + 1), "Too many decimals to write (65536)");
}

// --- Number text of a changed cell ----------------------------------------

struct NumberTextCase {
  double value;
  std::uint64_t decimals;
  std::optional<char> thousands;
  bool decimal_comma;
  std::string_view text;
};

// 2.25 is held exactly and is a true tie, so it goes to 2.2; 2.35 is held slightly above its
// written value and so goes to 2.4. The sign is decided after rounding: -0.04 at one decimal is
// 0.0, while -0.06 is -0.1.
const NumberTextCase kNumberTextCases[] = {
    // Exactly `decimals` digits, rounded from the binary value, ties to even.
    {10.5, 2, {}, false, "10.50"},
    {2.25, 1, {}, false, "2.2"},
    {2.35, 1, {}, false, "2.4"},
    {2.5, 0, {}, false, "2"},
    {3.5, 0, {}, false, "4"},
    {0.125, 2, {}, false, "0.12"},
    {0.1, 20, {}, false, "0.10000000000000000555"},
    {1e21, 0, {}, false, "1000000000000000000000"},
    {5e-324, 3, {}, false, "0.000"},
    // No sign on a value that rounds to zero.
    {-0.04, 1, {}, false, "0.0"},
    {-0.06, 1, {}, false, "-0.1"},
    {-0.0, 0, {}, false, "0"},
    {-0.4, 0, {}, false, "0"},
    {-0.5, 0, {}, false, "0"},
    {-0.0, 2, ',', true, "0,00"},
    // Grouping from four integer digits on.
    {999, 0, ',', false, "999"},
    {1000, 0, ',', false, "1,000"},
    {-1000, 0, ',', false, "-1,000"},
    {12345, 0, ',', false, "12,345"},
    {1234567, 0, ',', false, "1,234,567"},
    {123456.789, 2, ',', false, "123,456.79"},
    {-999.96, 1, ',', false, "-1,000.0"},
    {1e21, 0, ',', false, "1,000,000,000,000,000,000,000"},
    // Decimal comma.
    {-1234.5, 2, '.', true, "-1.234,50"},
    {1234.5, 1, {}, true, "1234,5"},
    {0.5, 3, {}, true, "0,500"},
    {1234567, 0, '.', true, "1.234.567"},
};

class NumberTextTest : public ::testing::TestWithParam<NumberTextCase> {};

TEST_P(NumberTextTest, Formats) {
  const NumberTextCase& c = GetParam();
  EXPECT_EQ(format_cell_number(c.value, c.decimals, c.thousands, c.decimal_comma), c.text);
}

INSTANTIATE_TEST_SUITE_P(GridWrite, NumberTextTest, ::testing::ValuesIn(kNumberTextCases));

TEST(FormatCellNumber, WritesUpToTheDecimalsLimitAndNothingBeyond) {
  const std::string widest = format_cell_number(-0.5, kMaxWriteDecimals, ',', true);
  EXPECT_EQ(widest, "-0,5" + std::string(kMaxWriteDecimals - 1, '0'));
  // Beyond the limit the answer is an empty string, not an error, so a caller that needs a message
  // has to ask check_decimals_writable.
  EXPECT_EQ(format_cell_number(0.5, kMaxWriteDecimals + 1, {}, false), "");
  EXPECT_EQ(format_cell_number(0.5, std::numeric_limits<std::uint64_t>::max(), {}, false), "");
}

// --- Reading the written text back ----------------------------------------

constexpr std::string_view kShapeMismatch = "Output shape mismatch";

struct VerifyCase {
  std::string_view name;
  std::string_view text;
  // Cells of the text with no counterpart here are ignored; a value with no cell in the text is a
  // shape mismatch, placed at that value.
  Rows expected;
  std::uint64_t decimals;
  std::optional<PasteError> error = {};
  PasteFormat format = {};  // TAB, a decimal point, no groups
};

// Members stand in the order delimiter, thousands separator, decimal comma. The two formats read
// the same "1,234" as 1.234 and as 1234.
constexpr PasteFormat kTabDecimalComma{'\t', std::nullopt, true};
constexpr PasteFormat kTabCommaGroups{'\t', ',', false};

const VerifyCase kVerifyCases[] = {
    {"Matches", "1.5\t2.5\n3\t4", {{1.5, 2.5}, {3, 4}}, 1},
    {"WithinHalfAUnit", "1.0\t2.0", {{1.04, 1.96}}, 1},
    {"ExactlyHalfAUnit", "1.05", {{1.0}}, 1},
    {"BeyondHalfAUnit", "1.1", {{1.0}}, 1, at(0, 0, "Output cell 1.1 != approved 1")},
    {"HalfAUnitAtZeroDecimals", "2", {{2.5}}, 0},
    {"BeyondAtZeroDecimals", "2\t3", {{2, 3.6}}, 0, at(0, 1, "Output cell 3 != approved 3.6")},
    {"FloorOfTheTolerance", "0.1234567891", {{0.123456789}}, 10},
    {"BeyondTheFloor",
     "0.123456792",
     {{0.123456789}},
     10,
     at(0, 0, "Output cell 0.123456792 != approved 0.123456789")},
    {"HugeDecimalsKeepTheFloor", "1", {{1 + 5e-10}}, std::numeric_limits<std::uint64_t>::max()},
    {"RowMissing", "1\t2", {{1, 2}, {3, 4}}, 0, at(1, 0, kShapeMismatch)},
    {"CellMissing", "1\t2\n3\t4", {{1, 2}, {3, 4, 5}}, 0, at(1, 2, kShapeMismatch)},
    {"RowsWithoutCellsSkipped", "9\n1", {{}, {1}}, 0},
    {"MissingRowWithoutCellsSkipped", "1", {{1}, {}}, 0},
    {"ExtraParsedCellsIgnored", "1\t2\t3\n4\t5\t6\n7\t8\t9", {{1, 2}, {4, 5}}, 0},
    {"LabeledComparesValues", kLabeledTwoByTwo, {{1, 2}, {3, 4}}, 0},
    {"DecimalComma", "1.234,5\t2,5", {{1234.5, 2.5}}, 1, {}, PasteFormat{'\t', '.', true}},
    // Read under the paste's separators, never detected afresh: without a
    // long integer "1,234" alone would read as grouped.
    {"DecimalCommaWithoutALongInteger",
     "1,234\t2,345\n4,567\t997,500",
     {{1.234, 2.345}, {4.567, 997.5}},
     3,
     {},
     kTabDecimalComma},
    {"DecimalCommaCellDiffers",
     "1,234\t2,345\n4,567\t997,600",
     {{1.234, 2.345}, {4.567, 997.5}},
     3,
     at(1, 1, "Output cell 997.6 != approved 997.5"),
     kTabDecimalComma},
    {"DecimalCommaGroupedOutputRefused",
     "1,234\t2,345",
     {{1.234, 2.345}},
     3,
     at(0, 0, "Output cell 1234 != approved 1.234"),
     kTabCommaGroups},
    {"SemicolonsUnderATabFormat", "1;2", {{1, 2}}, 0, at(0, 0, "'1;2' is not a number"), {}},
    {"PointsUnderADecimalCommaGroupedByPoints",
     "1.5\t2",
     {{1.5, 2}},
     1,
     at(0, 0, "'1.5' is not a number"),
     PasteFormat{'\t', '.', true}},
    {"ParserErrorKeepsItsPlace",
     "RPM\t800\t900\n1000\t1\tx\n2000\t3\t4",
     {{1, 2}, {3, 4}},
     0,
     at(1, 2, "'x' is not a number")},
    {"EmptyText",
     "",
     {{1}},
     0,
     whole("Clipboard is empty. In WRT select the table (Ctrl+A) and copy it (Ctrl+C).")},
};

class VerifyTest : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(VerifyTest, Checks) {
  const VerifyCase& c = GetParam();
  EXPECT_EQ(describe(verify_paste_output(c.text, c.expected, c.decimals, c.format)),
            describe(c.error));
}

INSTANTIATE_TEST_SUITE_P(GridWrite, VerifyTest, ::testing::ValuesIn(kVerifyCases),
                         case_name<VerifyCase>);

// --- Partial path: readable rows, their text and the cell label -----------

constexpr std::string_view kNoReadableRow = "No fully readable row";

// The message counts rows from 1, while the code indexes them from 0: a bad cell in values[2] is
// reported as row 3.
std::string unreadable_below(int row) {
  return "Row " + std::to_string(row) +
         " has unreadable cells below readable rows; paste this table from WRT first";
}

struct ReadableCase {
  std::string_view name;
  Rows values;
  std::variant<std::size_t, std::string> answer;
};

// Unreadable rows may be skipped only at the top. From the first readable row on, each row must be
// readable, since format_recorded_rows writes everything from that row to the end. NaN and both
// infinities count as unreadable, but a row without cells counts as readable, so {{NaN}, {}, {1}}
// starts at row 1.
const ReadableCase kReadableCases[] = {
    {"AllReadable", {{1, 2}, {3, 4}}, std::size_t{0}},
    {"TopRowUnreadable", {{kNaN, 1}, {1, 2}, {3, 4}}, std::size_t{1}},
    {"TopRowsUnreadable", {{kNaN}, {kInf}, {1}}, std::size_t{2}},
    {"RowWithoutCellsIsReadable", {{kNaN}, {}, {1}}, std::size_t{1}},
    {"NoRows", {}, std::string(kNoReadableRow)},
    {"EveryRowUnreadable", {{kNaN, 1}, {2, -kInf}}, std::string(kNoReadableRow)},
    {"UnreadableBelowReadable", {{kNaN}, {1}, {kNaN}}, unreadable_below(3)},
    {"UnreadableDirectlyBelowFirstRow", {{1, 2}, {3, kNaN}, {5, 6}}, unreadable_below(2)},
};

class ReadableTest : public ::testing::TestWithParam<ReadableCase> {};

TEST_P(ReadableTest, FindsTheFirstWrittenRow) {
  const ReadableCase& c = GetParam();
  EXPECT_EQ(require_readable_row(c.values), c.answer);
}

INSTANTIATE_TEST_SUITE_P(GridWrite, ReadableTest, ::testing::ValuesIn(kReadableCases),
                         case_name<ReadableCase>);

struct RecordedRowsCase {
  std::string_view name;
  Rows values;
  std::size_t first;
  std::uint64_t decimals;
  char delimiter;
  LineEnding line_ending;
  std::string_view text;
};

// Each row written ends with the line break, the last one included. Unlike format_cell_number this
// writer keeps the sign of a value that rounds to zero, so -0.04 becomes -0.0. A start past the
// last row and too many decimals both give an empty text.
const RecordedRowsCase kRecordedRowsCases[] = {
    {"TabCrLfFromSecondRow",
     {{kNaN, 9.2}, {10, 10.1}, {40.3, 47.8}},
     1,
     1,
     '\t',
     LineEnding::CrLf,
     "10.0\t10.1\r\n40.3\t47.8\r\n"},
    {"SemicolonLf", {{1.25, 2}}, 0, 2, ';', LineEnding::Lf, "1.25;2.00\n"},
    {"NoSignCorrectionOrGrouping", {{-0.04, 1234.5}}, 0, 1, '\t', LineEnding::Lf, "-0.0\t1234.5\n"},
    {"TiesToEven", {{2.25, 2.35, 0.5}}, 0, 1, ',', LineEnding::Lf, "2.2,2.4,0.5\n"},
    {"ZeroDecimals", {{2.5, 3.5}}, 0, 0, '\t', LineEnding::CrLf, "2\t4\r\n"},
    {"FirstPastTheEnd", {{1}}, 1, 1, '\t', LineEnding::CrLf, ""},
    {"DecimalsAboveTheLimit", {{1}}, 0, kMaxWriteDecimals + 1, '\t', LineEnding::CrLf, ""},
};

class RecordedRowsTest : public ::testing::TestWithParam<RecordedRowsCase> {};

TEST_P(RecordedRowsTest, Formats) {
  const RecordedRowsCase& c = GetParam();
  EXPECT_EQ(format_recorded_rows(c.values, c.first, c.decimals, c.delimiter, c.line_ending),
            c.text);
}

INSTANTIATE_TEST_SUITE_P(GridWrite, RecordedRowsTest, ::testing::ValuesIn(kRecordedRowsCases),
                         case_name<RecordedRowsCase>);

TEST(FormatRecordedRows, ReadsBackAsTheRowsWritten) {
  const Rows values = {{kNaN, 9.2}, {10.04, -0.06}, {15000.25, 47.8}};
  const std::string text = format_recorded_rows(values, 1, 1, '\t', LineEnding::CrLf);
  // verify_paste_output compares from row 0, so the expected rows must lose the same first row the
  // text leaves out; its NaN would otherwise be compared with 10.0.
  const Rows written(values.begin() + 1, values.end());
  EXPECT_EQ(describe(verify_paste_output(text, written, 1, PasteFormat{'\t', std::nullopt, false})),
            "no error");
}

// The row picks the speed, and the column is the first breakpoint whatever the row. An index past
// the end or an empty axis gives "NaN" in the label instead of a read out of bounds.
TEST(FormatAxisLabelAt, NamesTheRowAndFirstColumnBreakpoints) {
  const SlotAxes axes{{800, 1100, 1200}, {1, 1.2}, "test"};
  EXPECT_EQ(format_axis_label_at(1, axes), "1100 rpm, 1 %");
  EXPECT_EQ(format_axis_label_at(0, SlotAxes{{800.5}, {30.1, 33.1}, ""}), "800.5 rpm, 30.1 %");
  EXPECT_EQ(format_axis_label_at(3, axes), "NaN rpm, 1 %");
  EXPECT_EQ(format_axis_label_at(0, SlotAxes{{800}, {}, ""}), "800 rpm, NaN %");
}

struct EqualCase {
  std::string_view name;
  Rows a;
  Rows b;
  bool equal;
};

// The comparison is exact, with no tolerance: 2.0000001 is not 2. It follows floating-point
// equality, so -0.0 equals 0.0 and a table holding NaN is not even equal to itself.
const EqualCase kEqualCases[] = {
    {"Same", {{1, 2}, {3, 4}}, {{1, 2}, {3, 4}}, true},
    {"BothEmpty", {}, {}, true},
    {"NegativeZeroEqualsZero", {{-0.0}}, {{0.0}}, true},
    {"CellDiffers", {{1, 2}}, {{1, 2.0000001}}, false},
    {"RowCountDiffers", {{1}}, {{1}, {2}}, false},
    {"RowLengthDiffers", {{1, 2}, {3}}, {{1, 2}, {3, 4}}, false},
    {"NaNNeverEqual", {{kNaN}}, {{kNaN}}, false},
};

class TablesEqualTest : public ::testing::TestWithParam<EqualCase> {};

TEST_P(TablesEqualTest, Compares) {
  const EqualCase& c = GetParam();
  EXPECT_EQ(tables_equal(c.a, c.b), c.equal);
  // The swapped call covers the longer table on the left. A loop over the rows of a alone would
  // miss the extra row of {{1}, {2}} in one order and read past the end in the other.
  EXPECT_EQ(tables_equal(c.b, c.a), c.equal);
}

INSTANTIATE_TEST_SUITE_P(GridWrite, TablesEqualTest, ::testing::ValuesIn(kEqualCases),
                         case_name<EqualCase>);

}  // namespace
}  // namespace gearloom
