// Tests of the number and time texts of logs: the plain grammar and its
// range, the three number formats, switch words, format detection, times,
// and the line and field splitters.
#include "engine/core/numtext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/engine/special_values.h"

namespace gearloom {
namespace {

// These tables drive the number, time, line and field readers over literal texts and compare each
// answer with the one written beside it. A refusal is an empty optional in the number and time
// readers, but NaN in the field readers. The single-field reader is the reference for the one-pass
// leading-field reader, first on a fixed list of pieces and then on random ones. A row's trace
// puts its text into the failure message. Apart from the C locale, which one test changes and puts
// back, the tests share no changing state.
constexpr std::optional<double> kNone;

// A text longer than any stack buffer a reader might use.
std::string long_fraction(char point) {
  // The 1 follows 299 zeros and so stands in the 300th decimal place, which makes the value 1e-300
  // in 302 characters.
  return "0" + std::string(1, point) + std::string(299, '0') + "1";
}

// The whole text must match, with no trimming: "5 " is refused here, though parse_number accepts
// blanks around a number. A mantissa needs a digit on at least one side of the point, so ".5" and
// "5." pass and "." does not. An exponent mark needs digits after it.
TEST(PlainNumber, ReadsExactlyTheGrammar) {
  const struct {
    std::string text;
    std::optional<double> value;
  } cases[] = {
      {"5", 5.0},
      {"-5", -5.0},
      {"+5", 5.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"-.5", -0.5},
      {"1.e5", 1e5},
      {"1e3", 1000.0},
      {"1E+2", 100.0},
      {"2.5e-3", 0.0025},
      {"007", 7.0},
      {"0.1", 0.1},
      {"9007199254740993", 9007199254740992.0},  // the tie goes to the even neighbour
      {"4e-320", 4e-320},
      {"inf", kInf},
      {"-Infinity", -kInf},
      {"+INF", kInf},
      {"", kNone},
      {"+", kNone},
      {"-", kNone},
      {".", kNone},
      {".e5", kNone},
      {"e3", kNone},
      {"1e", kNone},
      {"1e+", kNone},
      {"1.2.3", kNone},
      {"+-5", kNone},
      {"-+5", kNone},
      {"--5", kNone},
      {"++5", kNone},
      {" 5", kNone},
      {"5 ", kNone},
      {"1 000", kNone},
      {"1,5", kNone},
      {"0x10", kNone},
      {"1e5.5", kNone},
      {"infin", kNone},
      {"infinityy", kNone},
      {"nan(1)", kNone},
      {"nan()", kNone},
      {"5d", kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Comparing the optionals keeps a refusal apart from a zero, since an empty optional equals
    // only another empty one.
    EXPECT_EQ(parse_plain_number(c.text), c.value);
  }
}

// NaN is unequal even to itself, so these words cannot be rows of the equality table above.
TEST(PlainNumber, NanWordsReadAsNan) {
  for (const char* text : {"nan", "NaN", "-nan", "+NAN"}) {
    SCOPED_TRACE(text);
    const auto value = parse_plain_number(text);
    ASSERT_TRUE(value.has_value());
    EXPECT_TRUE(std::isnan(*value));
  }
}

// Beyond the range of a double: infinity for a large magnitude, zero (with
// its sign) for a small one, wherever the point and the exponent put it.
TEST(PlainNumber, ReadsBeyondTheRangeAsInfinityOrZero) {
  // Digits and exponent have to be weighed together: "12345e305" is 1.2345e309, past the largest
  // double of about 1.798e308, and "0.00001e-320" is 1e-325, below half the smallest denormal. The
  // two 2.47032822920623e-324 rows lie on either side of that half, so one gives zero and the
  // other 4.94e-324. The exponents of twenty digits would overflow a 64-bit integer and still have
  // to give infinity or zero.
  const struct {
    std::string text;
    double value;
  } cases[] = {
      {"1e400", kInf},
      {"-1e400", -kInf},
      {"12345e305", kInf},
      {"0.000012345e314", kInf},
      {"1.7976931348623159e308", kInf},
      {"1" + std::string(400, '0'), kInf},
      {"1e99999999999999999999", kInf},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"100000e-330", 0.0},
      {"0.00001e-320", 0.0},
      {"2.4703282292062327e-324", 0.0},
      {"1e-99999999999999999999", 0.0},
      {"-0.000000000000000000001e-99999999999999999999", -0.0},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"2.4703282292062328e-324", 4.9406564584124654e-324},
      {"0e99999999999999999999", 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto value = parse_plain_number(c.text);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, c.value);
    // -0.0 == 0.0 holds, so a lost sign would pass the equality check alone.
    EXPECT_EQ(std::signbit(*value), std::signbit(c.value));
  }
}

// A match needs at least one comma, one to three digits before the first and exactly three after
// each: "1,234,56" fails on its last group. A minus and a fraction with digits are allowed, but a
// plus, an exponent or a bare closing point is not. Blanks around the text do not count.
TEST(ThousandsText, RecognisesCommaGroups) {
  const struct {
    const char* text;
    bool grouped;
  } cases[] = {
      {"1,234", true},     {"-12,345,678.90", true}, {"999,000", true},
      {" 1,234\t", true},  {"1,234.", false},        {"1,23", false},
      {"1234,567", false}, {",123", false},          {"1,,234", false},
      {"+1,234", false},   {"1,234.5e3", false},     {"1234", false},
      {"1,234,56", false}, {"1,2a4", false},         {"1,234.5.6", false},
      {"--1,234", false},  {"12,345.6", true},       {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(looks_like_thousands(c.text), c.grouped);
  }
}

// One row per text, one column per format.
TEST(NumberText, ReadsUnderEachFormat) {
  // "1,234" shows why the format matters: it is refused as plain, 1.234 with a decimal comma and
  // 1234 with thousands commas. Unlike parse_plain_number, this reader refuses NaN, infinity and
  // numbers too large for a double, while one too small still reads as zero. Trimming covers the
  // no-break space and the ideographic space too. The literal with those bytes is split before 42
  // because a hex escape would take the digits as its own.
  const struct {
    std::string text;
    std::optional<double> plain, decimal_comma, thousands_comma;
  } cases[] = {
      {"1,5", kNone, 1.5, kNone},
      {"1,234", kNone, 1.234, 1234.0},
      {"12,34", kNone, 12.34, kNone},
      {"1,234.5", kNone, kNone, 1234.5},
      {"-12,345,678.90", kNone, kNone, -12345678.9},
      {"1.234,5", kNone, kNone, kNone},
      {"1,2,3", kNone, kNone, kNone},
      {"1.5", 1.5, 1.5, 1.5},
      {" 42 ", 42.0, 42.0, 42.0},
      {"\t42\t", 42.0, 42.0, 42.0},
      {"\xC2\xA0"
       "42\xE3\x80\x80",
       42.0, 42.0, 42.0},
      {"1e3", 1000.0, 1000.0, 1000.0},
      {"1e", kNone, kNone, kNone},
      {"e3", kNone, kNone, kNone},
      {"1e400", kNone, kNone, kNone},
      {"-1e400", kNone, kNone, kNone},
      {"1e-400", 0.0, 0.0, 0.0},
      {"NaN", kNone, kNone, kNone},
      {"nan", kNone, kNone, kNone},
      {"inf", kNone, kNone, kNone},
      {"-Infinity", kNone, kNone, kNone},
      {"", kNone, kNone, kNone},
      {" \t ", kNone, kNone, kNone},
      {"4 2", kNone, kNone, kNone},
      {"+1,5", kNone, 1.5, kNone},
      {long_fraction('.'), 1e-300, 1e-300, 1e-300},
      {long_fraction(','), kNone, 1e-300, kNone},
      {"1,000," + std::string(200, '0'), kNone, kNone, kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_number(c.text, NumberFormat::plain), c.plain);
    EXPECT_EQ(parse_number(c.text, NumberFormat::decimal_comma), c.decimal_comma);
    EXPECT_EQ(parse_number(c.text, NumberFormat::thousands_comma), c.thousands_comma);
  }
}

// A number text is read the same whatever the C locale says.
TEST(NumberText, IgnoresTheCLocale) {
  // The German locale writes the decimal point as a comma, so a reader built on strtod would stop
  // at the point of "1.5" and accept "1,5". setlocale returns null when the locale is missing, and
  // the test then fails at once instead of passing without having tested anything.
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 is not installed";
  const auto point = parse_number("1.5", NumberFormat::plain);
  const auto comma = parse_number("1,5", NumberFormat::plain);
  const auto time = parse_text_time("1:02.5");
  // The locale belongs to the whole process, so it is put back before the results are checked and
  // before a later test can run under it.
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(point, 1.5);
  EXPECT_EQ(comma, kNone);
  // One minute and 2.5 seconds: 60 + 2.5 = 62.5.
  EXPECT_EQ(time, 62.5);
}

// The result is a bare double, so NaN stands for blank, unreadable and non-finite fields alike.
// Switch words are matched whole, after trimming and in any case, whatever the number format:
// "onn" and "yes please" give NaN.
TEST(FieldValue, ReadsSwitchWordsNumbersAndBlanks) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* text;
    NumberFormat format;
    double value;
  } cases[] = {
      {"Yes", NumberFormat::plain, 1.0},
      {"ON", NumberFormat::plain, 1.0},
      {"true", NumberFormat::decimal_comma, 1.0},
      {" on\t", NumberFormat::plain, 1.0},
      {"\xC2\xA0yes", NumberFormat::thousands_comma, 1.0},
      {"No", NumberFormat::plain, 0.0},
      {"off", NumberFormat::decimal_comma, 0.0},
      {"FALSE", NumberFormat::plain, 0.0},
      {"", NumberFormat::plain, kNaN},
      {"   ", NumberFormat::plain, kNaN},
      {"n/a", NumberFormat::plain, kNaN},
      {"onn", NumberFormat::plain, kNaN},
      {"o", NumberFormat::plain, kNaN},
      {"yes please", NumberFormat::plain, kNaN},
      {"NaN", NumberFormat::plain, kNaN},
      {"inf", NumberFormat::plain, kNaN},
      {"-inf", NumberFormat::plain, kNaN},
      {"1e400", NumberFormat::plain, kNaN},
      {"12.5", NumberFormat::plain, 12.5},
      {"-3", NumberFormat::plain, -3.0},
      {"1,5", NumberFormat::plain, kNaN},
      {"1,5", NumberFormat::decimal_comma, 1.5},
      {"1,234", NumberFormat::thousands_comma, 1234.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const double value = parse_field_value(c.text, c.format);
    // An expected NaN needs its own branch, because EXPECT_EQ on two NaNs fails.
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(value)) << value;
    } else {
      EXPECT_EQ(value, c.value);
    }
  }
}

// The reader's one-pass field reading gives what the field rule gives for
// the piece before the first separator, whatever follows it.
TEST(FieldValue, LeadingFieldAgreesWithTheFieldRule) {
  // Several pieces contain a separator themselves, so one piece is cut differently in each round:
  // "1,5;2,5" has the leading field "1" for a comma, "1,5" for a semicolon and the whole text for
  // a tab.
  const std::string pieces[] = {
      "1",
      "-2.5",
      ".5",
      "5.",
      "1e3",
      "1e",
      "1e400",
      "-1e400",
      "1e-400",
      "-1e-400",
      "nan",
      "-nan(1)",
      "inf",
      "1,5",
      "1,234",
      "1,234.5",
      "1.234,5",
      " 3",
      "3 ",
      "3\xC2\xA0",
      "1,5\xC2\xA0",
      "on",
      "+7",
      "-",
      ".",
      "",
      "1,5 ",
      "12,5e1",
      "-,5",
      ",5",
      "1,",
      "1,,5",
      "1e5,5",
      "1e400,5",
      "1;2",
      "1\t2",
      "1,5;2,5",
      "-0",
      "00012,50",
      long_fraction(','),
      long_fraction('.'),
      "-inf",
      "-Infinity",
  };
  const NumberFormat formats[] = {NumberFormat::plain, NumberFormat::decimal_comma,
                                  NumberFormat::thousands_comma};
  for (const std::string& piece : pieces) {
    for (const char separator : {',', ';', '\t'}) {
      // The field ends at the end of the text, before another field, or before an empty last
      // field.
      for (const std::string& text : {piece, piece + separator + "9", piece + separator}) {
        for (const NumberFormat format : formats) {
          SCOPED_TRACE(::testing::Message()
                       << ::testing::PrintToString(text) << " format " << static_cast<int>(format));
          // find returns npos, the largest size_t, when there is no separator, and min turns that
          // into the full length. The length leaves out the separator but counts blanks inside the
          // field, so "3 " has length 2.
          const std::size_t length = std::min(text.find(separator), text.size());
          const double expected = parse_field_value(text.substr(0, length), format);
          const LeadingField field = read_leading_field(text, separator, format);
          EXPECT_EQ(field.length, length);
          if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(field.value)) << field.value;
          } else {
            EXPECT_EQ(field.value, expected);
            // Pieces such as "-0" and "-1e-400" read as negative zero, which only the sign bit
            // tells from zero.
            EXPECT_EQ(std::signbit(field.value), std::signbit(expected));
          }
        }
      }
    }
  }
}

// The leading-field reader takes a shortcut for numbers that end at the
// separator: on random number-like texts (signs, points, exponents, long
// digit runs) every value and length is the field rule's, to the bit.
TEST(FieldValue, LeadingFieldAgreesToTheBitOnRandomNumberTexts) {
  // The seed is fixed and the standard fixes this generator's output. Taking remainders instead of
  // using a library distribution, whose results may differ between libraries, gives the same texts
  // everywhere, so a failure can be repeated.
  std::mt19937_64 random(20261213);
  const std::string alphabet = "0123456789000999.-eE";
  for (int round = 0; round < 200000; ++round) {
    std::string piece;
    const std::size_t length = 1 + random() % 20;
    for (std::size_t i = 0; i < length; ++i) {
      // Mostly digits, so that most pieces are numbers.
      const bool digit = random() % 8 != 0;
      // One character in eight comes from the alphabet, where 16 of the 20 entries are digits
      // again, so about one in 40 is a point, a minus or an exponent mark.
      piece.push_back(digit ? static_cast<char>('0' + random() % 10)
                            : alphabet[random() % alphabet.size()]);
    }
    for (const std::string& text : {piece, piece + ",9"}) {
      SCOPED_TRACE(text);
      const std::size_t length_before = std::min(text.find(','), text.size());
      const double expected = parse_field_value(text.substr(0, length_before), NumberFormat::plain);
      const LeadingField field = read_leading_field(text, ',', NumberFormat::plain);
      // ASSERT leaves the test at the first mismatch, where EXPECT could report up to 400000
      // texts.
      ASSERT_EQ(field.length, length_before);
      if (std::isnan(expected)) {
        ASSERT_TRUE(std::isnan(field.value)) << field.value;
      } else {
        // Comparing all 64 bits also tells -0.0 from 0.0, which == would call equal.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(field.value), std::bit_cast<std::uint64_t>(expected))
            << field.value << " vs " << expected;
      }
    }
  }
}

// Without a comma in the samples the format is plain. A comma that does not form thousands groups,
// as in "1,5" or even "a,b", settles on the decimal comma. If every comma does form groups, an
// ungrouped whole number of four or more digits decides: "1500" beside "1,234" shows that
// thousands are not grouped, so the comma is a decimal one. "-123", "+1234" and "1234.5" are no
// such evidence. The order of the samples makes no difference.
TEST(FormatDetection, DecidesFromTheSamples) {
  const struct {
    std::vector<std::string_view> samples;
    NumberFormat format;
  } cases[] = {
      {{"1,234", "2,000", "1500"}, NumberFormat::decimal_comma},
      {{"1,234", "12,000", "15.5"}, NumberFormat::thousands_comma},
      {{"1,5", "2,25"}, NumberFormat::decimal_comma},
      {{"1.5", "20"}, NumberFormat::plain},
      {{}, NumberFormat::plain},
      {{"1,234", "-1234"}, NumberFormat::decimal_comma},
      {{"1,234", "-123"}, NumberFormat::thousands_comma},
      {{"1,234", "+1234"}, NumberFormat::thousands_comma},
      {{"1,234", "1234.5"}, NumberFormat::thousands_comma},
      {{"1,234", "12a4"}, NumberFormat::thousands_comma},
      {{"1,234", " 1500 "}, NumberFormat::decimal_comma},
      {{"1500", "1,234"}, NumberFormat::decimal_comma},
      {{"1,234", "", "  "}, NumberFormat::thousands_comma},
      {{"12345", "7"}, NumberFormat::plain},
      {{"1,234", "1,5", "12,000"}, NumberFormat::decimal_comma},
      {{"rpm", "a,b"}, NumberFormat::decimal_comma},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.samples));
    EXPECT_EQ(detect_number_format(c.samples), c.format);
  }
}

// One row per text: the XML time and the text-log time.
TEST(TimeText, ReadsDurationsClocksAndSeconds) {
  // Durations add up their parts in any order: "PT1H2M3.5S" is 3600 + 120 + 3.5 = 3723.5. Digits
  // without a known unit add nothing, but a unit without a number refuses the text. Clock pieces
  // are folded in base 60: "1:02:03:04" goes 1, 62, 3723, 223384. A minus belongs to the first
  // piece only, so "-1:30" is -60 + 30 = -30. The text-log reader takes clocks and plain seconds,
  // but no durations, dates or closing Z.
  const struct {
    const char* text;
    std::optional<double> xml, text_log;
  } cases[] = {
      {"PT1H2M3.5S", 3723.5, kNone},
      {"-PT2S", -2.0, kNone},
      {"PT0,25S", 0.25, kNone},
      {"PT5S10", 5.0, kNone},
      {"PT1M1H", 3660.0, kNone},
      {"PT", 0.0, kNone},
      {"PT1h", 0.0, kNone},
      {"PTS", kNone, kNone},
      {"PTH", kNone, kNone},
      {"PTxS", kNone, kNone},
      {"P1D", kNone, kNone},
      {"P1DT2H", kNone, kNone},
      {"pt1S", kNone, kNone},
      {"00:01:05,5", 65.5, 65.5},
      {"1:02,5", 62.5, 62.5},
      {"1:30", 90.0, 90.0},
      {" 1:30\t", 90.0, 90.0},
      {"12:34:56.5", 45296.5, 45296.5},
      {"1:02:03:04", 223384.0, 223384.0},
      {"-1:30", -30.0, -30.0},
      {"2024-05-01 10:00:00", 36000.0, kNone},
      {"2024-05-01T00:00:10Z", 10.0, kNone},
      {"T10:00", 600.0, kNone},
      {"10:00:00Z", 36000.0, kNone},
      {"10:00:00ZZ", 36000.0, kNone},
      {"10:00:00+02:00", kNone, kNone},
      {"1: 30", 30.0, kNone},
      {"1:", kNone, kNone},
      {":", kNone, kNone},
      {"12.5", 12.5, 12.5},
      {"0.02", 0.02, 0.02},
      {"1,5", 1.5, 1.5},
      {"-1.5", -1.5, -1.5},
      {"inf", kInf, kInf},
      {"", kNone, kNone},
      {"abc", kNone, kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_xml_time(c.text), c.xml);
    EXPECT_EQ(parse_text_time(c.text), c.text_log);
  }
}

// NaN counts as a time that was read, so the optional is filled and a caller has to test the value
// itself.
TEST(TimeText, NanReadsAsATime) {
  const auto xml = parse_xml_time("nan");
  const auto text_log = parse_text_time("NaN");
  ASSERT_TRUE(xml && text_log);
  EXPECT_TRUE(std::isnan(*xml));
  EXPECT_TRUE(std::isnan(*text_log));
}

// Only the h:m:s pieces are a clock time (a time of day that wraps at
// midnight); durations and plain seconds are not.
TEST(TimeText, TellsClockTimesFromOtherTimes) {
  // The flag follows the form of the text and not its value: "10:00:00", "PT10H" and "36000" are
  // all 36000 seconds, but only the first is a clock time.
  const struct {
    const char* text;
    bool xml_clock;
    std::optional<bool> text_clock;  // none: not a time of a text log
  } cases[] = {
      {"10:00:00", true, true},
      {" 1:30,5 ", true, true},
      {"2024-05-01T23:59:59Z", true, std::nullopt},
      {"PT10H", false, std::nullopt},
      {"-PT2S", false, std::nullopt},
      {"36000", false, false},
      {"inf", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto xml = read_xml_time(c.text);
    // Each row is a valid XML time, and stopping here keeps the next lines from dereferencing an
    // empty optional.
    ASSERT_TRUE(xml.has_value());
    EXPECT_EQ(xml->clock, c.xml_clock);
    EXPECT_EQ(xml->seconds, parse_xml_time(c.text));
    const auto text_log = read_text_time(c.text);
    EXPECT_EQ(text_log.has_value(), c.text_clock.has_value());
    // The check above does not stop the test on a mismatch, so both optionals are tested before
    // either is dereferenced.
    if (text_log && c.text_clock) {
      EXPECT_EQ(text_log->clock, *c.text_clock);
    }
  }
}

TEST(TextLines, KeepsNonBlankLinesWithTheirNumbers) {
  using Lines = std::vector<std::pair<std::size_t, std::string_view>>;
  const struct {
    std::string_view text;
    Lines lines;
  } cases[] = {
      {"a\r\n\r\n  \nb\n", {{0, "a"}, {3, "b"}}},
      {"", {}},
      {"\n\n \t\n", {}},
      {"a", {{0, "a"}}},
      {"a\n", {{0, "a"}}},
      {"\n\na", {{2, "a"}}},
      {" a \n", {{0, " a "}}},
      {"a\r\r\nb", {{0, "a\r"}, {1, "b"}}},
      {"a\r\nb\r", {{0, "a"}, {1, "b\r"}}},
      {"a\rb\n", {{0, "a\rb"}}},
      {"\xC2\xA0\n\xE2\x80\x83\r\nx", {{2, "x"}}},
  };
  for (const auto& c : cases) {
    // PrintToString writes control characters as escapes, so that carriage returns and newlines
    // can be seen in a failure message.
    SCOPED_TRACE(::testing::PrintToString(c.text));
    Lines got;
    for (const TextLine& line : text_lines(c.text)) got.emplace_back(line.number, line.text);
    EXPECT_EQ(got, c.lines);
  }
}

// split_trimmed keeps empty fields, so n delimiters give n + 1 fields and a field's index stays
// its column: "a,,b" has "b" at index 2, and an empty line has one empty field. next_non_blank
// leaves blank fields out and does not trim the others, so its indexes are not columns: there "b"
// is at index 1.
TEST(FieldSplit, SplitsAtEveryDelimiter) {
  const struct {
    std::string_view line;
    char delimiter;
    std::vector<std::string> trimmed;
    std::vector<std::string_view> non_blank;
  } cases[] = {
      {"a, b ,c", ',', {"a", "b", "c"}, {"a", " b ", "c"}},
      {"abc", ',', {"abc"}, {"abc"}},
      {"", ',', {""}, {}},
      {"a,,b", ',', {"a", "", "b"}, {"a", "b"}},
      {"a,", ',', {"a", ""}, {"a"}},
      {",", ',', {"", ""}, {}},
      {"a, \xC2\xA0 ,c ", ',', {"a", "", "c"}, {"a", "c "}},
      {"a\tb c", '\t', {"a", "b c"}, {"a", "b c"}},
      {"a;b,c", ';', {"a", "b,c"}, {"a", "b,c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.line));
    EXPECT_EQ(split_trimmed(c.line, c.delimiter), c.trimmed);
    EXPECT_EQ(next_non_blank(c.line, c.delimiter), c.non_blank);
  }
}

}  // namespace
}  // namespace gearloom
