// Tests of the engine's JSON: float and string layout, the compact writer,
// reading with and without duplicate keys, and value descriptions.
#include "engine/core/json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace gearloom {
namespace {

// Pins the exact bytes the JSON writers produce and the values and error sentences the readers
// return. Small helpers turn one number or string into text, and tables compare it with the
// expected bytes. The plain reader, the one that refuses repeated keys and the one that marks deep
// repeats get the same faulty and too deeply nested texts and must answer alike; they are told
// apart only by what they do with repeated keys. The last tests cover the descriptions of values
// used in argument errors.
std::string number_text(double value) {
  std::string out;
  append_json_number(out, value);
  return out;
}

std::string string_text(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

// Whether two values have the same shape, the same kind at every node
// (nlohmann's == treats 1, 1u and 1.0 as equal) and equal contents.
bool same_kinds(const Json& a, const Json& b) {
  // type() separates signed, unsigned and floating numbers, which is the difference that == hides.
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same_kinds(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    // The sizes were found equal above, so `other` cannot run past the end of b while the two
    // objects are walked in step.
    for (auto it = a.begin(), other = b.begin(); it != a.end(); ++it, ++other) {
      if (it.key() != other.key() || !same_kinds(it.value(), other.value())) return false;
    }
    return true;
  }
  // Only values without children get here, and their kinds already match, so == now compares just
  // the contents.
  return a == b;
}

struct NumberCase {
  double value;
  std::string_view text;
};

TEST(JsonNumber, LaysOutShortestDigits) {
  // Within these cases, numbers from 0.00001 up to below 1e16 are written plainly, with ".0" when
  // whole, and others get an exponent. The digits are the fewest that read back to the same
  // double. Near 1234567890123456.7 doubles lie 0.25 apart, so .75 is stored and ".8" is enough to
  // find it again. 9007199254740993 is 2^53 + 1, which no double holds, so it becomes
  // 9007199254740992.
  const NumberCase cases[] = {
      {12, "12.0"},
      {100, "100.0"},
      {1e15, "1000000000000000.0"},
      {12.34, "12.34"},
      {-2.5, "-2.5"},
      {0.5, "0.5"},
      {0.001234, "0.001234"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {2.5e-7, "2.5e-7"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {0.1, "0.1"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1, "1.0"},
      {-1e-7, "-1e-7"},
      {0.30000000000000004, "0.30000000000000004"},
      {123456789012345.6, "123456789012345.6"},
      {1234567890123456.7, "1234567890123456.8"},
      {9007199254740993.0, "9007199254740992.0"},
      {12345678901234567890.0, "1.2345678901234567e+19"},
      {0.000012345, "0.000012345"},
      {0.0000012345, "1.2345e-6"},
      {-1.5e-300, "-1.5e-300"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {1e100, "1e+100"},
      {1.25e-10, "1.25e-10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(number_text(c.value), c.text);
  }
}

TEST(JsonNumber, WritesNonFiniteAsNull) {
  const double cases[] = {
      std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
      std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (double value : cases) EXPECT_EQ(number_text(value), "null");
}

TEST(JsonNumber, RoundTripsRandomBitPatterns) {
  // The fixed seed makes each run test the same values, so a failure can be repeated.
  std::mt19937_64 bits(20240611);
  for (int i = 0; i < 20000; ++i) {
    // Random bits reach tiny, huge and subnormal values evenly across exponents, which random
    // decimal numbers would seldom do. Patterns that form NaN or infinity are skipped, because
    // they are written as null and have no way back.
    const double value = std::bit_cast<double>(bits());
    if (!std::isfinite(value)) continue;
    const std::string text = number_text(value);
    SCOPED_TRACE(text);
    // A point or an exponent must be present, or a reader would take a whole number such as 12 for
    // an integer and the value would change its kind.
    ASSERT_NE(text.find_first_of(".e"), std::string::npos);
    double back = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(ec, std::errc());
    ASSERT_EQ(end, text.data() + text.size());
    // Comparing the bits also tells -0.0 from 0.0, which == calls equal.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(value));
    const Result<Json> parsed = parse_json(text);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    ASSERT_TRUE(parsed.value().is_number_float());
    ASSERT_EQ(parsed.value().get<double>(), value);
  }
}

struct StringCase {
  std::string_view text;
  std::string_view json;
};

TEST(JsonString, EscapesOnlyQuotesBackslashesAndControls) {
  using namespace std::string_view_literals;
  const StringCase cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a\"b", R"("a\"b")"},
      {"a\\b", R"("a\\b")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"\0"sv, R"("\u0000")"},
      {"\x01\x0b\x0e\x1b\x1f", R"("\u0001\u000b\u000e\u001b\u001f")"},
      {"a/b", R"("a/b")"},
      {"\x7f", "\"\x7f\""},
      {"\x20~", R"(" ~")"},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"\xE2\x80\xA8\xE2\x80\xA9", "\"\xE2\x80\xA8\xE2\x80\xA9\""},
      {"\xF0\x9F\x8F\x8D", "\"\xF0\x9F\x8F\x8D\""},
      {"\xC2\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF", "\"\xC2\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(string_text(c.text), c.json);
  }
}

TEST(JsonString, ReplacesEachInvalidSequenceOnce) {
  // A sequence that starts correctly and then breaks off counts as one fault, however many bytes
  // it has: E2 82 gives one mark. When the second byte cannot follow the first, the first is
  // replaced alone and reading resumes right after it: E0 80 80 gives three marks, because 80 may
  // not follow E0 and neither 80 can start a sequence.
  const struct {
    std::string_view text;
    int replacements;  // the output is "a", that many U+FFFD, then `rest`
    std::string_view rest;
  } cases[] = {
      {"a\x80z", 1, "z"},              // lone continuation byte
      {"a\xBF\xBFz", 2, "z"},          // two lone continuation bytes
      {"a\xC3z", 1, "z"},              // truncated two-byte sequence
      {"a\xE2\x82z", 1, "z"},          // truncated three-byte sequence
      {"a\xF0\x9F\x8Fz", 1, "z"},      // truncated four-byte sequence
      {"a\xC0\x80z", 2, "z"},          // overlong: C0 never starts a sequence
      {"a\xE0\x80\x80z", 3, "z"},      // overlong three-byte form
      {"a\xED\xA0\x80z", 3, "z"},      // surrogate U+D800
      {"a\xF4\x90\x80\x80z", 4, "z"},  // past U+10FFFF
      {"a\xF5\x80z", 2, "z"},          // F5 never starts a sequence
      {"a\xFFz", 1, "z"},
      {"a\xE2\x82\xE2\x82\xACz", 1, "\xE2\x82\xACz"},  // then a valid euro sign
      {"a\xC3", 1, ""},                                // cut off at the very end
      {"a\x80\n", 1, "\\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    std::string expected = "\"a";
    // These three bytes are U+FFFD in UTF-8.
    for (int i = 0; i < c.replacements; ++i) expected += "\xEF\xBF\xBD";
    // `rest` is given as it looks in the output, already escaped, which is why the line break case
    // has "\\n" there.
    expected += c.rest;
    expected += '"';
    EXPECT_EQ(string_text(c.text), expected);
  }
}

TEST(JsonWrite, WritesEveryKindCompactly) {
  // Values JSON cannot express, such as NaN and binary data, become null instead of failing.
  // Object members come out sorted, so the value built with b before a is written as a, then b.
  const struct {
    Json value;
    std::string_view text;
  } cases[] = {
      {Json(nullptr), "null"},
      {Json(true), "true"},
      {Json(false), "false"},
      {Json(std::uint64_t{18446744073709551615u}), "18446744073709551615"},
      {Json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Json(std::int64_t{42}), "42"},
      {Json(2.0), "2.0"},
      {Json(std::numeric_limits<double>::quiet_NaN()), "null"},
      {Json("t\"x"), R"("t\"x")"},
      {Json::array(), "[]"},
      {Json::object(), "{}"},
      {Json::binary({1, 2, 3}), "null"},
      {Json::array({1, -2, 3.5, "s", nullptr, Json::array(), Json::object()}),
       R"([1,-2,3.5,"s",null,[],{}])"},
      {Json::array({Json::array({Json::array({1})}), Json::array({2})}), "[[[1]],[2]]"},
      {Json{{"b", 1}, {"a", Json{{"y", Json::array({true})}, {"x", Json::object()}}}},
       R"({"a":{"x":{},"y":[true]},"b":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(write_json(c.value), c.text);
  }
}

TEST(JsonWrite, OrdersKeysByBytes) {
  // Keys compare as unsigned bytes: the empty key first, then B (42 hex) before a (61), a before
  // its own longer form, and the two-byte é (C3) last. A signed comparison would put é ahead of
  // the ASCII letters.
  const Json value = {{"\xC3\xA9", 1}, {"a", 2}, {"B", 3}, {"", 4}, {"a\x01", 5}};
  EXPECT_EQ(write_json(value), "{\"\":4,\"B\":3,\"a\":2,\"a\\u0001\":5,\"\xC3\xA9\":1}");
}

TEST(JsonWrite, AppendsAfterExistingText) {
  std::string out = "reply ";
  append_json(out, Json::array({1.0, 0.1}));
  EXPECT_EQ(out, "reply [1.0,0.1]");
}

TEST(JsonWrite, HandlesDeepNesting) {
  // No reader builds such a value (they stop at kMaxJsonDepth); code can,
  // and the writer walks it with its own stack.
  constexpr std::size_t kDepth = 100000;
  Json arrays = Json::array();
  Json objects = 0;
  // The innermost array is already one level, so this loop starts at 1 and adds 99,999 more.
  for (std::size_t i = 1; i < kDepth; ++i) {
    Json outer = Json::array();
    // Moving the inner value keeps each step cheap; a copy would duplicate the whole tree built so
    // far on every pass.
    outer.push_back(std::move(arrays));
    arrays = std::move(outer);
  }
  // Here the innermost value is the number 0, which is no level, so the full count of objects is
  // wrapped around it.
  for (std::size_t i = 0; i < kDepth; ++i) {
    Json outer = Json::object();
    outer["k"] = std::move(objects);
    objects = std::move(outer);
  }
  EXPECT_EQ(write_json(arrays), std::string(kDepth, '[') + std::string(kDepth, ']'));
  std::string expected;
  for (std::size_t i = 0; i < kDepth; ++i) expected += R"({"k":)";
  expected += "0";
  expected += std::string(kDepth, '}');
  EXPECT_EQ(write_json(objects), expected);
}

TEST(CompactWriter, KeepsCallerOrderAndPlacesCommas) {
  // Keys appear in the order of the calls, z before a, and the writer itself decides where commas
  // go. An empty container inside an array still counts as an element, so the values after it must
  // get their comma.
  CompactWriter writer;
  writer.begin_object();
  writer.key("z");
  writer.unsigned_integer(1);
  writer.key("a");
  writer.begin_array();
  writer.signed_integer(-3);
  writer.number(2);
  writer.boolean(false);
  writer.null();
  writer.begin_object();
  writer.end_object();
  writer.begin_array();
  writer.end_array();
  writer.string("s\n");
  writer.end_array();
  writer.key("m");
  // A ready-made Json value keeps its own sorted order, so x comes before y here even though the
  // surrounding object follows the caller's order.
  writer.value(Json{{"y", 1.5}, {"x", Json::array({0.0, nullptr})}});
  writer.key("e");
  writer.begin_object();
  writer.key("n");
  writer.number(std::numeric_limits<double>::infinity());
  writer.end_object();
  writer.end_object();
  EXPECT_EQ(writer.text(),
            R"({"z":1,"a":[-3,2.0,false,null,{},[],"s\n"],"m":{"x":[0.0,null],"y":1.5},)"
            R"("e":{"n":null}})");
}

TEST(CompactWriter, WritesTopLevelSequences) {
  CompactWriter writer;
  writer.value(Json::array());
  // No bracket is open, yet the second value is still preceded by a comma, so the text is a
  // comma-separated run and not one JSON document.
  writer.string("x");
  EXPECT_EQ(writer.text(), R"([],"x")");
}

TEST(JsonRead, ReadsStandardJson) {
  const Result<Json> parsed = parse_json(R"({"a":[1,-2,3.0,1e2,"x\u00e9"],"b":null})");
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  const Json& value = parsed.value();
  // The spelling fixes the kind: 1 becomes unsigned, -2 signed, and 3.0 and 1e2 floating although
  // both are whole. The argument readers rely on this difference.
  EXPECT_TRUE(value["a"][0].is_number_unsigned());
  EXPECT_TRUE(value["a"][1].is_number_integer() && !value["a"][1].is_number_unsigned());
  EXPECT_TRUE(value["a"][2].is_number_float());
  EXPECT_TRUE(value["a"][3].is_number_float());
  EXPECT_EQ(value["a"][4], "x\xC3\xA9");
  EXPECT_TRUE(value["b"].is_null());
}

TEST(JsonRead, AcceptsAByteOrderMark) {
  // The three leading bytes are the UTF-8 byte order mark. It is skipped and leaves no trace in
  // the value.
  const Result<Json> parsed = parse_json("\xEF\xBB\xBF[1]");
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(write_json(parsed.value()), "[1]");
}

// Documents that both readers must read the same way.
constexpr std::string_view kWellFormed[] = {
    "0",
    "-0",
    "-0.0",
    "18446744073709551615",
    "18446744073709551616",
    "-9223372036854775808",
    "-9223372036854775809",
    "1E400",
    "\"\\ud83c\\udfcd\"",
    R"([1,-1,1.0,1e0,true,false,null,"",{},[]])",
    R"({"a":{"a":{"a":1}},"b":[{"a":1},{"a":2}]})",
    " \t\r\n{ \"k\" : [ 1 , 2 ] } \n",
};

// Documents that both readers must refuse with the same message.
constexpr std::string_view kMalformed[] = {
    "",         "[1,]", "{\"a\" 1}", "[1] [2]",    "nul",         "\"\x01\"",
    "\"\xC3\"", "01",   "[",         "{\"a\":1,}", "\"\\ud800\"",
};

TEST(JsonRead, ReadersAgreeOnWellFormedDocuments) {
  for (std::string_view text : kWellFormed) {
    SCOPED_TRACE(text);
    const Result<Json> plain = parse_json(text);
    const Result<Json> unique = parse_json_unique_keys(text);
    if (!plain.ok()) {
      // Only numbers out of range fail here; both must say the same.
      ASSERT_FALSE(unique.ok());
      EXPECT_EQ(unique.error(), plain.error());
      continue;
    }
    ASSERT_TRUE(unique.ok()) << unique.error();
    // Plain == would accept a reader that turned 1.0 into 1, so the kinds are compared at each
    // node too.
    EXPECT_TRUE(same_kinds(plain.value(), unique.value()))
        << write_json(plain.value()) << " vs " << write_json(unique.value());
  }
}

// Where nlohmann's own reader says it stopped, as "line L column C".
std::string library_place(std::string_view text) {
  try {
    const Json parsed = Json::parse(text);
    (void)parsed;
  } catch (const Json::parse_error& failure) {
    const std::string message = failure.what();
    const std::size_t at = message.find(" at line ");
    if (at == std::string::npos) return "";
    std::string place = message.substr(at + 4, message.find(':', at) - at - 4);
    place.erase(place.find(','), 1);
    return place;
  }
  return "";
}

TEST(JsonRead, ReadersAgreeOnMalformedDocuments) {
  for (std::string_view text : kMalformed) {
    SCOPED_TRACE(::testing::PrintToString(text));
    const Result<Json> plain = parse_json(text);
    const Result<Json> unique = parse_json_unique_keys(text);
    ASSERT_FALSE(plain.ok());
    ASSERT_FALSE(unique.ok());
    // Only the wording is compared here; the table in the next test fixes what it must be.
    EXPECT_EQ(unique.error(), plain.error());
  }
}

// The reader's sentence names the fault in plain words and the place where
// the library's reader stopped; nothing of the library's message (its error
// codes, the text it quotes) gets through.
TEST(JsonRead, AFaultIsAPlainSentenceWithItsPlace) {
  const struct {
    std::string_view text;
    std::string_view sentence;
  } cases[] = {
      {"", "unexpected end of the text at line 1 column 1"},
      {"x", "expected value at line 1 column 1"},
      {"nul", "expected value at line 1 column 4"},
      {"[1,]", "expected value at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1,}", "expected a member name in double quotes at line 1 column 8"},
      {"{\"a\":1,tru}", "expected a member name in double quotes at line 1 column 11"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 10"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1] [2]", "trailing characters at line 1 column 5"},
      {"01", "trailing characters at line 1 column 2"},
      {"[", "unexpected end of the text at line 1 column 2"},
      {"[\"abc", "unexpected end of the text at line 1 column 6"},
      {"-x", "invalid number at line 1 column 2"},
      {"\"\x01\"", "control character in a string at line 1 column 2"},
      {"\"\xC3\"", "invalid UTF-8 in a string at line 1 column 3"},
      {"\"\\ud800\"", "invalid escape in a string at line 1 column 8"},
      {"\"\\q\"", "invalid escape in a string at line 1 column 3"},
      {"[1,\n 2,\n ]", "expected value at line 3 column 2"},
      {"{\n\"a\": [\n1,\n2\n}", "expected `,` or `]` at line 5 column 1"},
      {"\"ACC\r\nX-Injected: evil\"", "control character in a string at line 1 column 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    const Result<Json> plain = parse_json(c.text);
    ASSERT_FALSE(plain.ok());
    EXPECT_EQ(plain.error(), c.sentence);
    EXPECT_EQ(parse_json_unique_keys(c.text).error(), c.sentence);
    // The depth of 3 has no effect here, because none of these texts repeats a key.
    EXPECT_EQ(parse_json_marking_duplicates(c.text, 3).error(), c.sentence);
    const std::string place = library_place(c.text);
    EXPECT_EQ(plain.error().substr(plain.error().size() - place.size()), place);
  }
}

TEST(JsonRead, ReportsNumberOverflow) {
  const Result<Json> parsed = parse_json("[1,\n1e400]");
  ASSERT_FALSE(parsed.ok());
  // The column is that of the number's last digit, the fifth byte of the second line, and not of
  // its first.
  EXPECT_EQ(parsed.error(), "number out of range at line 2 column 5");
}

TEST(JsonRead, UniqueKeysRefusesRepeatedKeysAtAnyDepth) {
  const struct {
    std::string_view text;
    std::string_view error;  // empty: accepted
  } cases[] = {
      {R"({"a":1,"a":2})", "duplicate field `a`"},
      {R"({"a":1,"b":{"c":1,"c":1}})", "duplicate field `c`"},
      {R"([{"x":1},{"y":[{"k\"":1,"k\u0022":2}]}])", "duplicate field `k\"`"},
      {R"({"a":{"a":1},"b":{"a":1}})", ""},
      {R"({"a":1,"A":2,"a ":3})", ""},
      {R"([{"a":1},{"a":1}])", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<Json> parsed = parse_json_unique_keys(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(parsed.ok()) << parsed.error();
      // An accepted text must also give the same document as the plain reader, not merely parse.
      EXPECT_EQ(write_json(parsed.value()), write_json(parse_json(c.text).value()));
    } else {
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.error(), c.error);
    }
  }
}

TEST(JsonRead, PlainReaderKeepsTheLastRepeatedKey) {
  const Result<Json> parsed = parse_json(R"({"a":1,"a":2})");
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  // The text that the stricter reader refuses is accepted here, and the later value, 2, wins.
  EXPECT_EQ(write_json(parsed.value()), R"({"a":2})");
}

// Arrays, objects or both, `depth` levels deep, with a value innermost.
std::string nested(std::size_t depth, std::string_view kind) {
  std::string open;
  std::string close;
  for (std::size_t level = 0; level < depth; ++level) {
    // In the mixed kind the even levels are arrays, so the outermost container is an array.
    const bool array = kind == "arrays" || (kind == "mixed" && level % 2 == 0);
    open += array ? "[" : R"({"k":)";
    close += array ? "]" : "}";
  }
  // The closing brackets were gathered from the outside in, but they must close from the inside
  // out.
  std::reverse(close.begin(), close.end());
  // The innermost value is 1 inside an array and null inside an object. For the mixed kind an odd
  // depth ends in an array: depth 3 gives [{"k":[1]}].
  return open + (kind == "arrays" || (kind == "mixed" && depth % 2 == 1) ? "1" : "null") + close;
}

TEST(JsonRead, EveryReaderRefusesNestingDeeperThanTheLimit) {
  EXPECT_EQ(json_too_deep_text(), "JSON nests deeper than 256 levels");
  const struct {
    const char* name;
    // A plain function pointer lets the three readers share one loop. The lambdas capture nothing,
    // so they convert to it, and the last one supplies the additional depth argument.
    Result<Json> (*read)(std::string_view);
  } readers[] = {
      {"parse_json", [](std::string_view text) { return parse_json(text); }},
      {"parse_json_unique_keys",
       [](std::string_view text) { return parse_json_unique_keys(text); }},
      {"parse_json_marking_duplicates",
       [](std::string_view text) { return parse_json_marking_duplicates(text, 3); }},
  };
  // The limit itself, 256, is accepted and 257 is refused. The depth of 100000 also requires the
  // refusal to come without deep recursion, which could exhaust the stack.
  const struct {
    std::size_t depth;
    bool accepted;
  } depths[] = {
      {1, true}, {kMaxJsonDepth, true}, {kMaxJsonDepth + 1, false}, {300, false}, {100000, false}};
  for (const auto& reader : readers) {
    for (std::string_view kind : {"arrays", "objects", "mixed"}) {
      for (const auto& d : depths) {
        SCOPED_TRACE(::testing::Message() << reader.name << " " << kind << " " << d.depth);
        const std::string text = nested(d.depth, kind);
        const Result<Json> parsed = reader.read(text);
        if (d.accepted) {
          ASSERT_TRUE(parsed.ok()) << parsed.error();
          // The nested text has no spaces, one key per object and no floats, so the compact writer
          // must give back exactly the same bytes.
          EXPECT_EQ(write_json(parsed.value()), text);
        } else {
          ASSERT_FALSE(parsed.ok());
          EXPECT_EQ(parsed.error(), "JSON nests deeper than 256 levels");
        }
      }
    }
  }
}

TEST(JsonRead, OnlyContainersCountAsLevels) {
  // Brackets inside texts are no levels; a scalar innermost adds none; the
  // depth is the deepest point, not the number of containers.
  const std::string quoted = "[\"" + std::string(1000, '[') + "\"]";
  // The text holds a thousand brackets, but they sit inside a string, so the real depth is 1.
  EXPECT_TRUE(parse_json(quoted).ok());
  std::string siblings = "[";
  // Each element is 200 levels deep and the outer array adds one, so the deepest point is 201. The
  // 200,000 or so containers in total would go far past the limit if the reader forgot to count a
  // level down at each closing bracket.
  for (int i = 0; i < 1000; ++i) siblings += std::string(i == 0 ? "" : ",") + nested(200, "mixed");
  siblings += "]";
  EXPECT_TRUE(parse_json(siblings).ok());
  // A syntax error before the limit is reached is still the parser's.
  const Result<Json> broken = parse_json("[1,]" + std::string(300, '['));
  // The fault is at the fourth byte, before the run of 300 brackets, so the syntax error is
  // reported and not the depth.
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error(), "expected value at line 1 column 4");
}

TEST(JsonDescribe, NamesWhatWasGiven) {
  using namespace std::string_view_literals;
  const struct {
    Json value;
    std::string_view text;
  } cases[] = {
      {Json(nullptr), "null"},
      {Json(true), "boolean `true`"},
      {Json(false), "boolean `false`"},
      {Json(5u), "integer `5`"},
      {Json(-1), "integer `-1`"},
      {Json(std::numeric_limits<std::int64_t>::min()), "integer `-9223372036854775808`"},
      {Json(1.5), "floating point `1.5`"},
      {Json(2.0), "floating point `2.0`"},
      {Json(-0.0), "floating point `-0.0`"},
      {Json(1e21), "floating point `1000000000000000000000.0`"},
      {Json(1e-7), "floating point `0.0000001`"},
      {Json(std::numeric_limits<double>::quiet_NaN()), "floating point `NaN`"},
      {Json(std::numeric_limits<double>::infinity()), "floating point `inf`"},
      {Json(-std::numeric_limits<double>::infinity()), "floating point `-inf`"},
      {Json("abc"), "string \"abc\""},
      {Json(""), "string \"\""},
      {Json(std::string("q\"b\\n\nr\rt\t0\0"sv)), R"(string "q\"b\\n\nr\rt\t0\0")"},
      {Json("\x1b\x01\x7f\xC2\x85"), R"(string "\u{1b}\u{1}\u{7f}\u{85}")"},
      {Json("'/\xC3\xA9\xE2\x80\xA8"), "string \"'/\xC3\xA9\xE2\x80\xA8\""},
      {Json("a\xFFz"), "string \"a\xEF\xBF\xBDz\""},
      {Json::array({1}), "sequence"},
      {Json::array(), "sequence"},
      {Json::object(), "map"},
      {Json{{"a", 1}}, "map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(describe_json_value(c.value), c.text);
  }
}

TEST(JsonDescribe, BuildsTypeAndValueErrors) {
  // The two texts differ in their opening words: one says that the kind is wrong, the other that
  // the kind fits but the value does not.
  EXPECT_EQ(invalid_type_text(Json(5), "a string"), "invalid type: integer `5`, expected a string");
  EXPECT_EQ(invalid_value_text(Json(-1), "usize"), "invalid value: integer `-1`, expected usize");
}

}  // namespace
}  // namespace gearloom

namespace gearloom {
namespace {

// The outer object is level 1, args is level 2 and f is level 3. With a depth of 3, the repeated
// cmd and a lie above the mark and keep their last values, y and 2, while the repeated k inside f
// is replaced by a discarded value.
TEST(ParseJsonMarkingDuplicates, DeepRepeatsBecomeInvalidShallowOnesKeepTheLast) {
  Result<Json> parsed = parse_json_marking_duplicates(
      R"({"cmd":"x","cmd":"y","args":{"a":1,"a":2,"f":{"k":1,"k":{"deep":[1]},"j":3}}})", 3);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  const Json& request = parsed.value();
  EXPECT_EQ(request["cmd"], "y");
  EXPECT_EQ(request["args"]["a"], 2);
  // The parse as a whole still succeeds; only the repeated member is unusable, and its neighbour j
  // keeps its value. A caller can therefore report the fault for that one member.
  EXPECT_TRUE(request["args"]["f"]["k"].is_discarded());
  EXPECT_EQ(request["args"]["f"]["j"], 3);
  // Marking repeats does not soften syntax errors: a text that is cut short still fails.
  EXPECT_FALSE(parse_json_marking_duplicates("{\"a\":", 3).ok());
}

}  // namespace
}  // namespace gearloom
