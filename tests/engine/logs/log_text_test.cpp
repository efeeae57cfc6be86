// Tests of the delimited text log reader: failures with their line numbers,
// separators and number formats, the time column, units rows, switch words,
// and a cross-check of the streaming loop against the line and field rules.
#include "engine/logs/log_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/core/numtext.h"
#include "tests/engine/special_values.h"

namespace gearloom {
namespace {

// Hands whole logs as text to read_text_log and checks what comes back, which is either the log or
// an error with a sentence and perhaps a line number. The early tests follow the order of reading:
// header, separator, number format, time column, units row, then the fields. Blank or unreadable
// values are NaN, so columns go through a helper that treats NaN as equal to itself. The last
// tests check the reader against the separate line and field functions, and a read on one thread
// against the same read shared among several. This empty value stands for an error without a line.
constexpr std::optional<std::size_t> kNoLine;

// A refusal is recorded as a failure with its sentence and an empty log is returned. The calling
// test goes on running, so it needs its own size check before it indexes columns that may not be
// there.
LogData read_ok(std::string_view text) {
  TextLogRead read = read_text_log("ride.csv", text);
  if (const auto* error = std::get_if<TextLogError>(&read)) {
    ADD_FAILURE() << text_log_error_text(*error);
    return {};
  }
  return std::get<LogData>(std::move(read));
}

// Compares columns with NaN equal to NaN.
void expect_column(const std::vector<double>& column, const std::vector<double>& expected) {
  // ASSERT leaves this helper only; the calling test carries on with its next check.
  ASSERT_EQ(column.size(), expected.size());
  for (std::size_t i = 0; i < column.size(); ++i) {
    SCOPED_TRACE(i);
    if (std::isnan(expected[i])) {
      EXPECT_TRUE(std::isnan(column[i])) << column[i];
    } else {
      EXPECT_EQ(column[i], expected[i]);
    }
  }
}

std::string repeated_lines(std::string_view line, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text.append(line).push_back('\n');
  return text;
}

TEST(TextLogRead, FailsWithTheSentenceAndLine) {
  const struct {
    std::string text;
    std::string message;
    std::optional<std::size_t> line;
  } cases[] = {
      {"", "Log file is empty", kNoLine},
      {"\n \n\t\r\n\xC2\xA0", "Log file is empty", kNoLine},
      {"\xEF\xBB\xBF", "Log file is empty", kNoLine},
      {",,,", "No header row", 1},
      {"\n\n , ,,\n0,1", "No header row", 1},
      {" ; ;", "No header row", 1},
      {"Time,RPM\n", "Log has a header but no samples", kNoLine},
      {"RPM\n\n  \n", "Log has a header but no samples", kNoLine},
      {"Time,RPM,MAP\ns,rpm,kPa\n", "Log has a header but no samples", kNoLine},
      {"Time,RPM,AFR,\n0,1,2,\n1,2,3,4", "Row has 4 values, header has 3", 3},
      {"Time,RPM,AFR\n0,1", "Row has 2 values, header has 3", 2},
      {"Time,RPM\n0,1,,5,", "Row has 4 values, header has 2", 2},
      {"Time,RPM\n\n0,1\n\r\n   \n1,2\n\n1,2,3\n", "Row has 3 values, header has 2", 8},
      {"Time,RPM\n0,1\nx", "Row has 1 values, header has 2", 3},
      {"Time,RPM\n0,1\n\n\nx,2", "Bad time 'x'", 5},
      {"Time,RPM\n0,1\n 1.5x ,2", "Bad time ' 1.5x '", 3},
      {"Time,RPM\n,2", "Bad time ''", 2},
      {"Time;RPM;AFR\ns;rpm;1,5\n0;1;2", "Bad time 's'", 2},  // 1,5 makes it a sample
      {"Time,AFR\n0,\"1,5\"", "Row has 3 values, header has 2", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    const TextLogRead read = read_text_log("ride.csv", c.text);
    const auto* error = std::get_if<TextLogError>(&read);
    // The error is read through this pointer next, so the test must stop if the log was accepted.
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message, c.message);
    EXPECT_EQ(error->line, c.line);
  }
}

TEST(TextLogRead, WritesTheErrorWithItsLine) {
  EXPECT_EQ(text_log_error_text({"Bad time 'x'", 12}), "Bad time 'x' (line 12)");
  EXPECT_EQ(text_log_error_text({"Log file is empty", std::nullopt}), "Log file is empty");
}

TEST(TextLogRead, ReadsSemicolonsWithDecimalCommas) {
  // Commas serve as decimal points here, which works because the header has already settled ";" as
  // the separator.
  const LogData log = read_ok("Log Time;RPM\n0,5;4500\n1,0;4600\n");
  EXPECT_EQ(log.name, "ride.csv");
  EXPECT_EQ(log.source, ';');
  EXPECT_EQ(log.channels, (std::vector<std::string>{"Log Time", "RPM"}));
  // The times count from the first sample, 0.5, while the column below keeps the values as
  // written.
  EXPECT_EQ(log.time, (std::vector<double>{0.0, 0.5}));
  ASSERT_EQ(log.columns.size(), 2u);
  EXPECT_EQ(log.columns[0], (std::vector<double>{0.5, 1.0}));
  EXPECT_EQ(log.columns[1], (std::vector<double>{4500.0, 4600.0}));
}

// The separator comes from the header line; the number format from the
// data of ";" and tab logs only.
TEST(TextLogRead, ChoosesSeparatorAndNumberFormat) {
  // A comma's meaning depends on the other values. Beside 15.5, the values 1,234 and 12,000 have
  // thousands commas and read as 1234 and 12000; with no dot in the data, 1,234 reads as 1.234. In
  // the header a tab wins over ";" and ";" wins over ",", so in the tab log "1;5" is one field and
  // not a number.
  const struct {
    const char* text;
    char source;
    std::vector<double> values;  // the second column
  } cases[] = {
      {"Time,RPM\n0,1.5\n1,2", ',', {1.5, 2.0}},
      {"Time\tRPM\n0\t1,5\n1\t2", '\t', {1.5, 2.0}},
      {"Time;RPM\n0;1,234\n1;12,000\n2;15.5", ';', {1234.0, 12000.0, 15.5}},
      {"Time;RPM\n0;1,234\n1;1500", ';', {1.234, 1500.0}},
      {"Time;RPM\n0;1.5\n1;20", ';', {1.5, 20.0}},
      {"Time;RPM\n0;1.234,5", ';', {kNaN}},
      {"Time\tA;B\n0\t1;5", '\t', {kNaN}},
      {"Time;A,B\n0;1,5", ';', {1.5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const LogData log = read_ok(c.text);
    EXPECT_EQ(log.source, c.source);
    ASSERT_EQ(log.columns.size(), 2u);
    expect_column(log.columns[1], c.values);
  }
}

// Only the first 2000 data lines decide the format.
TEST(TextLogRead, DetectsTheFormatFromTheFirstLinesOnly) {
  const struct {
    std::size_t plain_lines;
    double last;
  } cases[] = {{1999, 2.5}, {2000, kNaN}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain_lines);
    const LogData log = read_ok("Time;X\n" + repeated_lines("0;1.5", c.plain_lines) + "0;2,5\n");
    ASSERT_EQ(log.time.size(), c.plain_lines + 1);
    expect_column({log.columns[1].back()}, {c.last});
  }
}

TEST(TextLogRead, FindsTheTimeColumnByName) {
  // Case and outer spaces do not matter, but the rest must fit closely: "Time (s)" is a time
  // column, while "time(s)" without the space and "Time [s]" are not.
  const struct {
    const char* header;
    bool timed;
  } cases[] = {
      {"time,X", true},     {"TIME,X", true},     {"Timestamp,X", true}, {"Log TIME,X", true},
      {"Time (s),X", true}, {" time ,X", true},   {"time(s),X", false},  {"Time [s],X", false},
      {"logtime,X", false}, {"Seconds,X", false}, {"T,X", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    const LogData log = read_ok(std::string(c.header) + "\n5,1\n7,2\n");
    ASSERT_EQ(log.time.size(), 2u);
    // A recognised column gives 7 - 5 = 2 s for the second row. Otherwise the 5 and 7 are plain
    // data and the time is one step of 0.02 s.
    EXPECT_DOUBLE_EQ(log.time[1], c.timed ? 2.0 : 0.02);
  }
}

TEST(TextLogRead, UsesTheFirstTimeColumnAndKeepsItsValues) {
  // Two names qualify and the first in the header is used. The later "Time" falls from 7 to 1,
  // which would refuse the log if it were read as the time.
  const LogData log = read_ok("RPM,time (s),Time\n1,100.5,7\n2,100.52,3\n3,101.5,1\n");
  EXPECT_EQ(log.columns[1], (std::vector<double>{100.5, 100.52, 101.5}));
  ASSERT_EQ(log.time.size(), 3u);
  EXPECT_EQ(log.time[0], 0.0);
  // Compared with a tolerance because 100.52 - 100.5 is not exactly 0.02 in binary floating point.
  EXPECT_NEAR(log.time[1], 0.02, 1e-12);
  EXPECT_EQ(log.time[2], 1.0);
}

TEST(TextLogRead, StepsFiftyRowsASecondWithoutATimeColumn) {
  // The blank line between the samples takes no step, so the third row is at 0.04 s and not 0.06
  // s.
  const LogData log = read_ok("RPM,TPS\n1,2\n3,4\n\n5,6\n7,8\n");
  ASSERT_EQ(log.time.size(), 4u);
  const double expected[] = {0.0, 0.02, 0.04, 0.06};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(log.time[i], expected[i], 1e-12);
}

TEST(TextLogRead, ReadsClockTimes) {
  // The comma in 10:00:00,5 is a decimal comma within the seconds, so the first step is half a
  // second.
  const LogData log = read_ok("Time;RPM\n10:00:00,5;1\n10:00:01;2\n10:00:02;3\n");
  EXPECT_EQ(log.time, (std::vector<double>{0.0, 0.5, 1.5}));
  // Clock text is understood as a time but not as a field value, so the same column is blank as
  // data.
  expect_column(log.columns[0], {kNaN, kNaN, kNaN});
}

// A time that is not a finite number, and a step back that is not a clock
// passing midnight, refuse the log; the row is the line number, blank lines
// counted, and the time is shown as written.
TEST(TextLogRead, RefusesTimesThatAreNotNumbersOrGoBack) {
  // Two finite times can still be refused: from -1.7e308 to 1.7e308 the difference overflows to
  // infinity. Passing midnight needs clock times on both sides, so 3000 after 23:59:59 is a step
  // back. It also needs a time of day before the drop, so 48:00:00, which is 172800 s, does not
  // qualify, nor does a drop of one second.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"Time,RPM\ninf,1\n0.02,2\n", "Row 2 has a time that is not a number: 'inf'"},
      {"Time,RPM\n0,1\n\n NaN ,2\n", "Row 4 has a time that is not a number: ' NaN '"},
      {"Time,RPM\n0,1\n1e400,2\n", "Row 3 has a time that is not a number: '1e400'"},
      {"Time,RPM\n0,1\n-inf:00,2\n", "Row 3 has a time that is not a number: '-inf:00'"},
      {"Time,RPM\n-1.7e308,1\n1.7e308,2\n", "Row 3 has a time that is not a number: '1.7e308'"},
      {"Time,RPM\n0,1\n0.02,1\n0.04,1\n0.06,1\n0.08,1\n99999,1\n0.12,1\n",
       "Time goes back at row 8 (0.12 s after 99999 s); export the log again"},
      {"Time;RPM\n0,5;1\n0,4;2\n",
       "Time goes back at row 3 (0.4 s after 0.5 s); export the log again"},
      {"Time,RPM\n50000,1\n1,2\n",
       "Time goes back at row 3 (1 s after 50000 s); export the log again"},
      {"Time,RPM\n10:00:00,1\n09:59:59,2\n",
       "Time goes back at row 3 (35999 s after 36000 s); export the log again"},
      {"Time,RPM\n23:59:59,1\n3000,2\n",
       "Time goes back at row 3 (3000 s after 86399 s); export the log again"},
      {"Time,RPM\n23:59:59,1\n00:00:01,2\n\n00:00:00,3\n",
       "Time goes back at row 5 (0 s after 1 s); export the log again"},
      {"Time,RPM\n48:00:00,1\n00:00:00,2\n",
       "Time goes back at row 3 (0 s after 172800 s); export the log again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    const TextLogRead read = read_text_log("ride.csv", c.text);
    const auto* error = std::get_if<TextLogError>(&read);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message, c.message);
    // The row is already in the sentence, so the line is left empty and does not appear twice.
    EXPECT_EQ(error->line, kNoLine);
  }
}

// Equal neighbouring times pass; a clock time of day that drops by more
// than half a day has passed midnight and goes on a day later.
TEST(TextLogRead, KeepsEqualTimesAndRidesAcrossMidnight) {
  // The third case passes midnight twice, and the added days build up. From noon, 43200 s, the
  // time 00:01:00 is 60 + 86400 - 43200 = 43260, and the last 00:00:00 is 2 * 86400 - 43200 =
  // 129600. The time 24:00:00 still counts as a time of day, so 00:00:00 after it is the same
  // moment.
  const struct {
    std::string text;
    std::vector<double> time;
  } cases[] = {
      {"Time,RPM\n10,1\n10,2\n10.5,3\n10.5,4\n", {0.0, 0.0, 0.5, 0.5}},
      {"Time;RPM\n23:59:59,5;1\n00:00:00;2\n00:00:00,5;3\n", {0.0, 0.5, 1.0}},
      {"Time,RPM\n12:00:00,1\n23:59:00,2\n00:01:00,3\n23:00:00,4\n00:00:00,5\n",
       {0.0, 43140.0, 43260.0, 126000.0, 129600.0}},
      {"Time,RPM\n24:00:00,1\n00:00:00,2\n", {0.0, 0.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    const LogData log = read_ok(c.text);
    ASSERT_EQ(log.time.size(), c.time.size());
    for (std::size_t i = 0; i < c.time.size(); ++i) EXPECT_NEAR(log.time[i], c.time[i], 1e-9);
  }
}

TEST(TextLogRead, SkipsAUnitsRowOnly) {
  // A row of units holds no number and no time. One 0, one 0,5 or one 1:30 makes it a sample whose
  // text fields are blank. Blank pieces may stand among the units, and a second row of words is a
  // sample, not another units row.
  const struct {
    const char* text;
    std::vector<double> rpm;
  } cases[] = {
      {"Time,RPM,MAP\ns,rpm,kPa\n0,1000,50\n", {1000.0}},
      {"Time,RPM,MAP\n,rpm,\n0,1000,50\n", {1000.0}},
      {"Time,RPM,MAP\n0,rpm,kPa\n1,1000,50\n", {kNaN, 1000.0}},
      {"Time,RPM,MAP\n\n\ns,rpm,kPa\n\n0,1000,50\n", {1000.0}},
      {"Time;RPM;MAP\n0,5;rpm;kPa\n1;1000;50\n", {kNaN, 1000.0}},
      {"RPM,MAP\nrpm,1:30\n1000,50\n", {kNaN, 1000.0}},
      {"RPM,MAP\nrpm,kPa\nrpm,kPa\n", {kNaN}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const LogData log = read_ok(c.text);
    ASSERT_GE(log.columns.size(), 2u);
    // RPM is the second column from the end in both header shapes, at index 1 of 3 or 0 of 2. The
    // size check above keeps this unsigned subtraction from wrapping round.
    expect_column(log.columns[log.columns.size() - 2], c.rpm);
  }
}

TEST(TextLogRead, ReadsSwitchWordsAndMarksTextBlank) {
  // Switch words become 1 or 0 in any case of letters, other text becomes NaN, and spaces around a
  // number are ignored.
  const LogData log = read_ok("Time,A,B,C,D,E,F\n0,ON,Off,TRUE,no,n/a, 4 \n");
  ASSERT_EQ(log.columns.size(), 7u);
  const double expected[] = {1.0, 0.0, 1.0, 0.0, kNaN, 4.0};
  for (std::size_t i = 0; i < 6; ++i) expect_column(log.columns[i + 1], {expected[i]});
}

TEST(TextLogRead, KeepsEveryHeaderName) {
  // Names are trimmed, and an empty name between others is kept so that the columns after it stay
  // in place. Repeated names are kept too; the empty pieces at the end are dropped.
  const LogData log = read_ok("\xEF\xBB\xBF Time , ,RPM,RPM,,\r\n0,1,2,3\r\n");
  EXPECT_EQ(log.channels, (std::vector<std::string>{"Time", "", "RPM", "RPM"}));
  EXPECT_EQ(log.columns.size(), 4u);
  EXPECT_EQ(log.columns[3], (std::vector<double>{3.0}));
}

TEST(TextLogRead, DropsOneByteOrderMarkOnly) {
  const LogData log = read_ok("\xEF\xBB\xBF\xEF\xBB\xBFTime,RPM\n5,1\n7,2\n");
  EXPECT_EQ(log.channels[0], "\xEF\xBB\xBFTime");
  // The second mark stays part of the name, so it no longer reads as "Time". The rows are stepped
  // at 0.02 s instead of taking 7 - 5 = 2 s.
  EXPECT_DOUBLE_EQ(log.time[1], 0.02);
}

TEST(TextLogRead, DropsBlankPiecesPastTheHeader) {
  // The second row has five pieces, and the two past the header are blank and dropped. In the last
  // row the two empty pieces lie within the header's three columns, so they are blank samples.
  const LogData log = read_ok("Time,RPM,AFR,\n0,1000,14.7,\n0.02,1100,14.5, ,\t\n0.04,,\n");
  EXPECT_EQ(log.channels.size(), 3u);
  expect_column(log.columns[1], {1000.0, 1100.0, kNaN});
  expect_column(log.columns[2], {14.7, 14.5, kNaN});
}

// Blank lines do not cost memory: the columns hold about the rows stored.
TEST(TextLogRead, KeepsNoReserveForBlankLines) {
  // The 100000 line feeds make the text long while only two rows are stored. Room reserved by
  // bytes or by lines and then kept would go far past the limit of 16.
  const LogData log = read_ok("Time,RPM,AFR\n0,1,2\n" + std::string(100000, '\n') + "1,2,3\n");
  ASSERT_EQ(log.time.size(), 2u);
  EXPECT_LT(log.time.capacity(), 16u);
  for (const auto& column : log.columns) EXPECT_LT(column.capacity(), 16u);
}

// The reader's own line and field loop against text_lines, parse_text_time
// and parse_field_value over a log with every kind of field and line ending.
// The first time is 0, so the stored times are the times as written.
TEST(TextLogRead, AgreesWithTheLineAndFieldRules) {
  const char* const kFields[] = {"1",   "-2.5", " 3 ", "",   "4\xC2\xA0", "on",  "OFF",
                                 "n/a", "1e3",  "1e",  "+7", ".5",        "inf", "x1"};
  const char* const kEnds[] = {"\n", "\r\n", "\n\n", "\n \t\n"};
  // A fixed seed makes the same text on each run, so a failure can be repeated.
  std::mt19937 random(11);
  constexpr std::size_t kWidth = 6;
  std::string text = "Time,A,B,C,D,E\n";
  for (int row = 0; row < 500; ++row) {
    // The whole part grows by one with each row, so the time never goes back whatever the digit
    // after the dot.
    text += std::to_string(row) + "." + std::to_string(row % 7);
    for (std::size_t column = 1; column < kWidth; ++column) {
      text += ",";
      text += kFields[random() % std::size(kFields)];
    }
    text += kEnds[random() % std::size(kEnds)];
  }

  const LogData log = read_ok(text);
  const std::vector<TextLine> lines = text_lines(text);
  // text_lines leaves out the blank lines but keeps the header, hence one line more than there are
  // rows.
  ASSERT_EQ(log.time.size(), lines.size() - 1);
  // Written as row + 1 so that the header is skipped and nothing is subtracted from an unsigned
  // size.
  for (std::size_t row = 0; row + 1 < lines.size(); ++row) {
    std::vector<std::string_view> pieces;
    std::string_view rest = lines[row + 1].text;
    for (std::size_t comma; (comma = rest.find(',')) != std::string_view::npos;) {
      pieces.push_back(rest.substr(0, comma));
      rest.remove_prefix(comma + 1);
    }
    // The loop stops at the last comma, so the piece after it is added here, even when it is
    // empty.
    pieces.push_back(rest);
    ASSERT_EQ(pieces.size(), kWidth);
    for (std::size_t column = 0; column < kWidth; ++column) {
      SCOPED_TRACE(::testing::Message() << "row " << row << " column " << column);
      // Comma-separated logs are read in the plain format, since the number format is detected for
      // ";" and tab logs only.
      expect_column({log.columns[column][row]},
                    {parse_field_value(pieces[column], NumberFormat::plain)});
    }
    EXPECT_EQ(log.time[row], parse_text_time(pieces[0]));
  }
}

// A log read whole on one thread, and the same text with its rows shared
// among 2 to 7 threads, give the same log or the same refusal, bit for bit.
void expect_same_read(const TextLogRead& one, const TextLogRead& shared) {
  // Both reads must hold the same kind of result before std::get is called on the second, which
  // would throw on a mismatch.
  ASSERT_EQ(one.index(), shared.index());
  if (const auto* error = std::get_if<TextLogError>(&one)) {
    const auto& other = std::get<TextLogError>(shared);
    EXPECT_EQ(error->message, other.message);
    EXPECT_EQ(error->line, other.line);
    return;
  }
  const LogData& a = std::get<LogData>(one);
  const LogData& b = std::get<LogData>(shared);
  EXPECT_EQ(a.channels, b.channels);
  EXPECT_EQ(a.source, b.source);
  // Compared by bytes because == would call NaN different from itself and 0.0 the same as -0.0.
  // Empty columns are settled first, as their data pointer may be null.
  const auto same_bits = [](const std::vector<double>& x, const std::vector<double>& y) {
    return x.size() == y.size() &&
           (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0);
  };
  EXPECT_TRUE(same_bits(a.time, b.time));
  ASSERT_EQ(a.columns.size(), b.columns.size());
  for (std::size_t i = 0; i < a.columns.size(); ++i) {
    EXPECT_TRUE(same_bits(a.columns[i], b.columns[i])) << "column " << i;
  }
}

// Logs with blank lines, CRLF endings, a units row, clock times past
// midnight, and one fault placed at random: a short or long row, a bad
// time, a time that goes back. Every cut falls somewhere new.
TEST(TextLogRead, ReadsTheSameHoweverTheRowsAreShared) {
  const char* const kFields[] = {"1", "-2.5", "", " 3 ", "on", "n/a", "1e3", "-0"};
  const char* const kEnds[] = {"\n", "\r\n", "\n\n", "\n \t\n"};
  // Not every entry spoils a log: the empty text and the blank lines leave it readable, and extra
  // blank pieces are dropped from a row. Such rounds compare whole logs, the others compare
  // refusals.
  const char* const kFaults[] = {
      "",     "1,2\n",     "x,1,2,3\n", "9:00:00,1,2,3\n", "0,1,2,3,4\n", "0,1,2,3,,,\n",
      "\n\n", "-5,1,2,3\n"};
  std::mt19937 random(7);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    const bool clock = round % 3 == 0;
    // In every fifth round the first header name is "Row", so the log has no time column and its
    // first column is plain data.
    const bool timed = round % 5 != 4;
    const char separator = round % 4 == 1 ? ';' : ',';
    std::string text = timed ? "Time" : "Row";
    text += std::string(1, separator) + "A" + separator + "B" + separator + "C\n";
    if (round % 6 == 2)
      text += std::string("s") + separator + "rpm" + separator + "kPa" + separator + "%\n";
    const std::size_t rows = 1 + random() % 400;
    // The draw may equal the number of rows; then no row matches it and the log gets no fault.
    const std::size_t fault_at = random() % (rows + 1);
    const char* fault = kFaults[random() % std::size(kFaults)];
    for (std::size_t row = 0; row < rows; ++row) {
      if (row == fault_at) {
        std::string faulty = fault;
        // The faults are written with commas and take on the separator of this round's log.
        for (char& c : faulty) c = c == ',' ? separator : c;
        text += faulty;
      }
      if (clock) {
        // Rows are 7 s apart from 86000 s, so midnight falls before row 58: 86000 + 406 = 86406,
        // which wraps to 6 s. Shorter logs end before it.
        const std::size_t second = (86000 + row * 7) % 86400;
        text += std::to_string(second / 3600) + ":" + std::to_string(second / 60 % 60) + ":" +
                std::to_string(second % 60);
      } else {
        // Semicolon logs get a decimal comma and comma logs a dot, because a decimal comma in a
        // comma log would split the time into two fields.
        text += std::to_string(row) + (separator == ';' ? "," : ".") + std::to_string(row % 10);
      }
      for (int column = 0; column < 3; ++column) {
        text += separator;
        text += kFields[random() % std::size(kFields)];
      }
      text += kEnds[random() % std::size(kEnds)];
    }
    // All the line endings above finish with a line feed, so removing one character removes
    // exactly that.
    if (round % 2 == 1) text.pop_back();  // the last line without its line feed
    // The single-thread read is the reference that the reads on 2 to 7 threads are held against.
    const TextLogRead one = read_text_log("ride.csv", text, TextReadSharing{1, 0});
    for (std::size_t threads = 2; threads <= 7; ++threads) {
      SCOPED_TRACE(threads);
      expect_same_read(one, read_text_log("ride.csv", text, TextReadSharing{threads, 0}));
    }
  }
}

// More stretches than lines, a header alone, a refusal in the last line,
// and more lines than the bytes could hold as rows (read in one stretch).
TEST(TextLogRead, SharesShortTextsToo) {
  // A row under four headers needs three commas and a line feed, so at least 4 bytes. Fifty lines
  // of "1" take 100 bytes, room for 25 such rows. In the last text 20 full rows come first, and
  // its 70 lines take 260 bytes, room for 65.
  const std::string texts[] = {
      "Time,A\n0,1\n",
      "Time,A\n",
      "Time,A\n0,1\n1,2\n2\n",
      "Time,A\ns,rpm\n",
      "A\n\n\n1\n\n2",
      "A,B,C,D\n" + repeated_lines("1", 50),
      "A,B,C,D\n" + repeated_lines("1,2,3,4", 20) + repeated_lines("1", 50)};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const TextLogRead one = read_text_log("ride.csv", text, TextReadSharing{1, 0});
    // Eight threads are more than several of these texts have lines, so some threads may have
    // nothing to read.
    expect_same_read(one, read_text_log("ride.csv", text, TextReadSharing{8, 0}));
    expect_same_read(one, read_text_log("ride.csv", text, TextReadSharing{3, 1}));
  }
}

}  // namespace
}  // namespace gearloom
