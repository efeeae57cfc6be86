// Tests of message number texts and "{}" templates, and of the independence
// of every number text from the C locale.
#include "engine/core/fmt.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "engine/core/json.h"
#include "tests/engine/special_values.h"

namespace gearloom {
namespace {

// Checks the number texts used in messages, the filling of "{}" templates, and that number output
// and parsing do not follow the C locale. Most tests run a table of values against exact texts.
// The locale test collects samples from the message formatter, the JSON writer and the JSON parser
// twice, before and after switching to a locale with a decimal comma, and expects equal results.
TEST(FmtNum, WritesShortestFixedText) {
  const struct {
    double value;
    std::string_view text;
  } cases[] = {
      {8, "8"},
      {0.5, "0.5"},
      {14.7, "14.7"},
      {65535.0, "65535"},
      {-20, "-20"},
      {1e21, "1000000000000000000000"},
      {1e23, "100000000000000000000000"},  // shortest digits, padded with zeros
      {1e-7, "0.0000001"},
      {0.1, "0.1"},
      {0.30000000000000004, "0.30000000000000004"},
      {0.0, "0"},
      {-0.0, "-0"},
      {-1.25, "-1.25"},
      {123456.789, "123456.789"},
      {kNaN, "NaN"},
      {-kNaN, "NaN"},
      {kInf, "inf"},
      {-kInf, "-inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fmt_num(c.value), c.text);
  }
}

TEST(FmtNum, WritesExtremeMagnitudesInFull) {
  const std::string smallest = fmt_num(5e-324);
  // 5e-324 is the smallest positive double: 323 zeros after the point, then the 5.
  EXPECT_EQ(smallest, "0." + std::string(323, '0') + "5");
  const std::string largest = fmt_num(std::numeric_limits<double>::max());
  // The largest double is about 1.8e308, which takes 309 digits in full: 17 significant ones, then
  // padding. The negative value adds one character for its sign.
  EXPECT_EQ(largest.size(), 309u);
  EXPECT_EQ(largest.substr(0, 17), "17976931348623157");
  EXPECT_EQ(fmt_num(-std::numeric_limits<double>::max()).size(), 310u);
}

TEST(FmtFixed, RoundsTheExactBinaryValue) {
  // Rounding works on the stored binary value, so only exact halves are ties, and these go to the
  // even digit. A negative count of decimals acts like 0: 12.5 with -3 is a tie between 12 and 13
  // and gives "12".
  const struct {
    double value;
    int decimals;
    std::string_view text;
  } cases[] = {
      {0.125, 2, "0.12"},  // exact tie, to even
      {0.375, 2, "0.38"},  // exact tie, to even
      {2.5, 0, "2"},
      {3.5, 0, "4"},
      {-2.5, 0, "-2"},
      {1.005, 2, "1.00"},  // stored just below 1.005
      {1.015, 2, "1.01"},  // stored just below 1.015
      {0.1, 20, "0.10000000000000000555"},
      {75.0, 3, "75.000"},
      {14.7, 1, "14.7"},
      {-0.04, 1, "-0.0"},
      {0.0, 0, "0"},
      {-0.0, 2, "-0.00"},
      {1e21, 1, "1000000000000000000000.0"},
      {12.5, -3, "12"},
      {kNaN, 2, "NaN"},
      {kInf, 2, "inf"},
      {-kInf, 0, "-inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fmt_fixed(c.value, c.decimals), c.text);
  }
}

TEST(FmtFixed, SignsValuesThatAreNotNegative) {
  // The sign comes from the value before rounding, so -0.04 gives "-0.0" and 0.04 gives "+0.0".
  // Infinity gets a plus sign, but NaN has none, even when negated.
  const struct {
    double value;
    int decimals;
    std::string_view text;
  } cases[] = {
      {3.25, 1, "+3.2"},  {-1.25, 1, "-1.2"}, {0.0, 1, "+0.0"},  {-0.0, 1, "-0.0"},
      {-0.04, 1, "-0.0"}, {0.04, 1, "+0.0"},  {7, 0, "+7"},      {kInf, 1, "+inf"},
      {-kInf, 1, "-inf"}, {kNaN, 1, "NaN"},   {-kNaN, 1, "NaN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fmt_signed_fixed(c.value, c.decimals), c.text);
  }
}

TEST(FmtInteger, WritesDigits) {
  EXPECT_EQ(fmt_uint(0), "0");
  EXPECT_EQ(fmt_uint(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(fmt_int(-1), "-1");
  EXPECT_EQ(fmt_int(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(fmt_int(std::numeric_limits<std::int64_t>::max()), "9223372036854775807");
}

TEST(FmtFill, FillsHolesLeftToRight) {
  // Surplus arguments are dropped and surplus holes stay as "{}". Doubled braces are no escape: in
  // "{{}}" the inner pair is a hole, which leaves "{x}". Only the exact pair counts, so "{ }" is
  // plain text.
  const struct {
    std::string_view tmpl;
    std::initializer_list<std::string_view> args;
    std::string_view text;
  } cases[] = {
      {"a {} b {}", {"x", "y"}, "a x b y"},
      {"a {} b {}", {"x"}, "a x b {}"},
      {"a {} b {}", {}, "a {} b {}"},
      {"{}", {"x", "y"}, "x"},
      {"{}{}", {"1", "2"}, "12"},
      {"no holes", {"x"}, "no holes"},
      {"{{}}", {"x"}, "{x}"},
      {"{ } {", {"x"}, "{ } {"},
      {"{}", {"{}"}, "{}"},  // an argument is never filled itself
      {"{} {}", {"{}", "z"}, "{} z"},
      {"", {"x"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmpl);
    EXPECT_EQ(fill(c.tmpl, c.args), c.text);
  }
}

// Switches the C locale for one scope and puts "C" back afterwards.
class LocaleGuard {
 public:
  // setlocale returns null and changes nothing when the locale is not installed; active() reports
  // that.
  explicit LocaleGuard(const char* name) : active_(std::setlocale(LC_ALL, name) != nullptr) {}
  ~LocaleGuard() { std::setlocale(LC_ALL, "C"); }
  // A copy would put "C" back when it is destroyed, while the first guard is still in its scope.
  LocaleGuard(const LocaleGuard&) = delete;
  LocaleGuard& operator=(const LocaleGuard&) = delete;
  bool active() const { return active_; }

 private:
  bool active_;
};

struct NumberTexts {
  std::string json;
  std::string num;
  std::string fixed;
  double parsed = 0;
};

NumberTexts number_texts() {
  const Json reply = {{"a", 1.5}, {"b", -0.25}, {"c", Json::array({1234.5, 1e-6, 2.0})}};
  NumberTexts texts;
  texts.json = write_json(reply);
  texts.num = fmt_num(1234.5) + " " + fmt_num(-0.25);
  texts.fixed = fmt_fixed(1234.5678, 2) + " " + fmt_signed_fixed(0.5, 1);
  const Result<Json> parsed = parse_json("1.5");
  // A failed parse, or a value that is no float, is recorded as 0, which cannot pass for the
  // expected 1.5.
  texts.parsed = parsed.ok() && parsed.value().is_number_float() ? parsed.value().get<double>() : 0;
  return texts;
}

TEST(FmtLocale, NumberTextsIgnoreTheCLocale) {
  // These samples must be taken before the guard below exists, as they are the reference for the
  // second run.
  const NumberTexts in_c = number_texts();
  EXPECT_EQ(in_c.json, R"({"a":1.5,"b":-0.25,"c":[1234.5,1e-6,2.0]})");
  EXPECT_EQ(in_c.num, "1234.5 -0.25");
  EXPECT_EQ(in_c.fixed, "1234.57 +0.5");
  EXPECT_EQ(in_c.parsed, 1.5);

  const LocaleGuard german("de_DE.UTF-8");
  // Without the locale both runs would use "C" and the comparison would prove nothing, so its
  // absence fails the test.
  ASSERT_TRUE(german.active()) << "the de_DE.UTF-8 locale is not installed";
  // Confirms that the decimal point really changed, since a locale with the same point would also
  // make the test pass for no reason.
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  const NumberTexts in_german = number_texts();
  EXPECT_EQ(in_german.json, in_c.json);
  EXPECT_EQ(in_german.num, in_c.num);
  EXPECT_EQ(in_german.fixed, in_c.fixed);
  EXPECT_EQ(in_german.parsed, in_c.parsed);
}

}  // namespace
}  // namespace gearloom
