// The request reader against the landed reader over texts chosen to trip a
// JSON reader: duplicate members at each depth, escapes, surrogates, UTF-8,
// numbers at the edges of their kinds, nesting, trailing bytes, empty texts;
// then what only the request reader promises (its depth limit, strings made
// once, the byte-order mark).
#include "engine/core/request_json.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/engine/core/request_json_diff.h"

namespace gearloom {
namespace {

using testing_support::request_json_difference;

// Repeats the opening text, writes the inner text once and repeats the closing text, so nested(2,
// "[", "1", "]") gives "[[1]]". The closing text need not match the opening one: an empty one
// leaves every level open, and "]]" closes twice as many levels as were opened.
std::string nested(std::size_t depth, std::string_view open, std::string_view inner,
                   std::string_view close) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

// The name only labels a failure. The texts are owned strings, because some are built at run time
// by nested and one holds a NUL byte.
struct Group {
  std::string_view name;
  std::vector<std::string> texts;
};

// Valid and broken texts stand side by side with no expected result, since the landed reader
// supplies the answer and a new row needs only its text. Raw literals keep JSON's own backslashes
// as written; ordinary literals are used where C++ must produce the byte itself. The text with a
// NUL byte is given its length, 4, because a conversion from a plain literal would stop at the
// NUL.
std::vector<Group> tricky_texts() {
  return {
      {"duplicates",
       {R"({"a":1,"a":2})", R"({"a":1,"a":2,"a":3})", R"({"a":{"b":1},"a":[2]})",
        R"({"x":{"a":1,"a":{"b":2}}})", R"({"x":{"y":{"a":1,"a":2}}})",
        R"({"x":{"y":{"z":{"a":1,"a":2,"a":3}}}})", R"([{"a":1,"a":2}])",
        R"({"x":[{"y":{"a":[1],"a":[2,3]}}]})", R"({"a":{"b":1,"b":2},"a":{"c":{"d":1,"d":2}}})",
        R"({"k\"":1,"k\u0022":2})", R"({"cmd":"x","args":{"filters":{"afr_min":1,"afr_min":2}}})",
        R"({"a":{"a":{"a":1,"a":2},"a":3},"a":4})", R"({"":1,"":2})"}},
      {"escapes",
       {R"("\\\"\/\b\f\n\r\t")", R"("\u00e9\u20AC")", R"("\u0000")", R"({"\u0000":"\u001f"})",
        R"("\x")", R"("\u12")", R"("\uZZZZ")", R"("\)", R"("a\/b")", R"("\U0041")", "\"\\'\""}},
      {"surrogates",
       {R"("\ud83c\udfcd")", R"("\uD83D\uDE00")", R"("\udbff\udfff")", R"("\ud800")", R"("\udc00")",
        R"("\ud800x")", R"("\ud800\u0041")", R"("\ud800\ud800")", R"("\udc00\ud800")",
        R"(["\ud800",1])", R"({"\udfff":1})"}},
      {"utf-8",
       {"\"\xC3\xA9\"", "\"\xC3\"", "\"\xC0\xAF\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"",
        "\"\xFF\"", "\"\xF0\x9F\x8F\x8D\"", "[1]\xFF", "{\"\xE2\x82\xAC\":1}", "\xE2\x82\xAC",
        "\"\xE2\x82\"", "\"\x7F\""}},
      {"numbers",
       {"0",
        "-0",
        "-0.0",
        "0.0",
        "[0,-0]",
        "[0,\"-0\"]",
        "[-1,\"-0\"]",
        "1e0",
        "1E+2",
        "-1e-2",
        "9223372036854775807",
        "9223372036854775808",
        "18446744073709551615",
        "18446744073709551616",
        "-9223372036854775808",
        "-9223372036854775809",
        "123456789012345678901234567890",
        "1e400",
        "-1e400",
        "1e-400",
        "-1e-400",
        "4.9e-324",
        "2.2250738585072014e-308",
        "1.7976931348623157e308",
        "1.7976931348623159e308",
        "0.1",
        "0.30000000000000004",
        "1.00000000000000011102230246251565404236316680908203125",
        "01",
        "-",
        "1.",
        ".5",
        "+1",
        "1e",
        "1e+",
        "-01",
        "1.5e3x",
        "[1.5,-2,3e-1,18446744073709551616]"}},
      // An integer 0 beside "-0": only a "-0" token outside strings keeps its
      // sign, wherever strings, escapes and exponents put the characters.
      {"negative zero",
       {R"({"log_index":0,"text":"t,v\n0.0,-0.26\n"})", R"({"a":0,"b":"x\"-0"})",
        R"({"a":0,"b":"\\","c":-0})", R"({"a":0,"b":"\\\"-0","c":1})", R"({"-0":0})",
        R"({"a":"-0","-0":-0})", R"([0,1e-0,1E-0,2e-01])", R"([0,-0.0,-0e1,-0E+1])", "[0, -0 ]",
        "[0,-0]", "[-0,0]", "[0,\"-0\",-0]", "[\"\\\\\",0,-0]", "[0,\"\\\\\\\\\",-0]", "[-0]",
        "{\"a\":[0],\"b\":{\"c\":-0}}", "[0,-1,-10,\"-0.5\"]"}},
      {"nesting",
       {nested(255, "[", "1", "]"), nested(256, "[", "", "]"), nested(256, "[", "1", "]"),
        nested(257, "[", "", "]"), nested(257, "[", "1", "]"), nested(256, "{\"a\":", "1", "}"),
        nested(257, "{\"a\":", "1", "}"), nested(300, "[", "", ""), nested(20, "[", "", "]]"),
        nested(600, "[{\"a\":", "0", "}]")}},
      {"trailing bytes",
       {"[1] x", "{} {}", "1 2", "\"a\"b", "nullx", std::string("[1]\0", 4), "[1] \t\r\n", "[1]\f",
        "true false", "{\"a\":1}}"}},
      {"empty and marks",
       {"", " ", "\t\r\n", "\xEF\xBB\xBF", "\xEF\xBB\xBF{}", "\xEF\xBB\xBF\xEF\xBB\xBF{}",
        "\xEF\xBB", " \xEF\xBB\xBF{}"}},
      {"syntax",
       {"tru",
        "nul",
        "truex",
        "NaN",
        "[1,]",
        "[,1]",
        "{\"a\" 1}",
        "{\"a\":1,}",
        "{,}",
        "{1:2}",
        "\"\x01\"",
        "\"a\tb\"",
        "[1 2]",
        "{\"a\":1 \"b\":2}",
        "[",
        "]",
        "{",
        "\"open",
        "[true,false,null]",
        " { \"k\" : [ 1 , 2 ] } "}},
  };
}

// An empty optional from request_json_difference means the two readers agreed on that text at that
// depth.
TEST(RequestJson, ReadsAsTheLandedReaderDoesAtEveryMarkingDepth) {
  for (const Group& group : tricky_texts()) {
    for (const std::string& text : group.texts) {
      // The deepest duplicates in the table sit four containers down, so 0 to 5 covers depths on
      // both sides of them. A row with deeper duplicates would need a longer list here.
      for (std::size_t from_depth : {0, 1, 2, 3, 4, 5}) {
        // PrintToString escapes control and non-ASCII bytes, so a failing text can be read in the
        // trace.
        SCOPED_TRACE(::testing::Message() << group.name << " " << ::testing::PrintToString(text)
                                          << " from depth " << from_depth);
        const auto difference = request_json_difference(text, from_depth);
        // The streamed message is evaluated only when the expectation fails, so an empty optional
        // is never dereferenced.
        EXPECT_FALSE(difference.has_value()) << *difference;
      }
    }
  }
}

TEST(RequestJson, RefusesNestingPastTheLimitWithItsSentence) {
  const struct {
    std::string text;
    bool accepted;
  } cases[] = {
      {nested(kMaxJsonDepth, "[", "", "]"), true},
      {nested(kMaxJsonDepth, "[", "-1.5", "]"), true},
      {nested(kMaxJsonDepth, "{\"a\":", "\"x\"", "}"), true},
      {nested(kMaxJsonDepth + 1, "[", "", "]"), false},
      {nested(kMaxJsonDepth - 1, "{\"a\":", "[]", "}"), true},
      {nested(kMaxJsonDepth, "{\"a\":", "[]", "}"), false},
      {nested(100000, "[", "", "]"), false},
  };
  for (const auto& c : cases) {
    // The trace shows the size and not the text, which is 200000 characters long in the last case.
    SCOPED_TRACE(c.text.size());
    const Result<Json> read = read_request_json(c.text, 3);
    // Fatal, so that error() is asked only of a read that did fail.
    ASSERT_EQ(read.ok(), c.accepted);
    if (!c.accepted) {
      // The texts follow kMaxJsonDepth but the sentence spells out 256, so a change of the limit
      // concerns this line too.
      EXPECT_EQ(read.error(), "JSON nests deeper than 256 levels");
    }
  }
}

// A long string member with escapes on every line arrives whole, and its
// storage is exactly its size rounded to the allocator's step, not grown.
TEST(RequestJson, ReadsALongStringMemberWhole) {
  // The decoded value and the JSON text that should produce it are grown side by side, row by row.
  std::string expected;
  std::string text = R"({"cmd":"log.import","args":{"name":"ride.csv","text":")";
  for (int row = 0; row < 20000; ++row) {
    // Each row mixes quotes, a two-byte character and a backslash directly before a digit. Row 0
    // reads 12.5,"q",é,\0 when decoded.
    const std::string line = "12.5,\"q\",\xC3\xA9,\\" + std::to_string(row);
    expected += line + "\n";
    for (char c : line) {
      // Of the characters in a row only the quote and the backslash need escaping; the two bytes
      // of é go in as they are, since JSON strings may hold raw UTF-8.
      if (c == '"' || c == '\\') text.push_back('\\');
      text.push_back(c);
    }
    // A raw line break is not allowed inside a JSON string, so the text gets a backslash and an n
    // where the expected value gets the newline itself.
    text += "\\n";
  }
  text += R"("}})";
  const Result<Json> read = read_request_json(text, 3);
  ASSERT_TRUE(read.ok()) << read.error();
  // A reference to the stored string, not a copy: a copy would have a capacity of its own and say
  // nothing about how the reader made the member.
  const std::string& member = read.value()["args"]["text"].get_ref<const std::string&>();
  EXPECT_EQ(member, expected);
  EXPECT_EQ(member.capacity(), member.size());
  EXPECT_FALSE(request_json_difference(text, 3).has_value());
}

// A knock import sends `log_index` 0 beside a log whose values below one
// are negative: the "-0" of "-0.26" is text inside the log's string, so the
// request is read once, its string member made at its final size (a second
// read would grow it character by character).
TEST(RequestJson, ReadsAnIntegerZeroBesideNegativeLogValuesOnce) {
  std::string log = "Time,RPM,Knock\n";
  for (int row = 0; row < 20000; ++row) {
    // The term 10 + row % 90 keeps two digits in every row: row 0 ends in -0.10, row 89 in -0.99,
    // and row 90 starts again at -0.10.
    log += std::to_string(row) + ".00,5000,-0." + std::to_string(10 + row % 90) + "\n";
  }
  std::string text = R"({"cmd":"knock.import","args":{"log_index":0,"name":"knock.csv","text":")";
  // The log holds only letters, digits, commas, points, minus signs and newlines, so the newline
  // is the one character to escape.
  for (char c : log) text += c == '\n' ? std::string("\\n") : std::string(1, c);
  text += R"("}})";
  const Result<Json> read = read_request_json(text, 3);
  ASSERT_TRUE(read.ok()) << read.error();
  const std::string& member = read.value()["args"]["text"].get_ref<const std::string&>();
  EXPECT_EQ(member, log);
  EXPECT_EQ(member.capacity(), member.size());
  // The 0 must stay an unsigned integer although the string beside it holds "-0" 20000 times.
  EXPECT_TRUE(read.value()["args"]["log_index"].is_number_unsigned());
  EXPECT_FALSE(request_json_difference(text, 3).has_value());
}

}  // namespace
}  // namespace gearloom
