// Tests of the argument readers of engine operations and their error texts.
#include "engine/core/args.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace gearloom {
namespace {

// Checks how typed values are read out of a JSON argument object and what is answered when they do
// not fit. Each test parses small JSON texts with this helper, or builds a value directly, and
// passes it to one reader. Two styles of reader appear: those for required text and indexes return
// a result with an exact error text, while the optional ones and the time reader return an empty
// optional with no reason.
Json args_from(std::string_view text) {
  Result<Json> parsed = parse_json(text);
  // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
  // has a result. After a failed parse the caller goes on with a null value.
  EXPECT_TRUE(parsed.ok()) << parsed.error();
  return parsed.ok() ? std::move(parsed).value() : Json();
}

TEST(FindArg, LooksUpMembersOfObjectsOnly) {
  const Json args = args_from(R"({"slot":"a","nothing":null})");
  ASSERT_NE(find_arg(args, "slot"), nullptr);
  EXPECT_EQ(*find_arg(args, "slot"), "a");
  // A member that holds null is still present: the lookup gives a pointer to a null value, while a
  // missing name gives nullptr. Names are compared with case, so "Slot" does not find "slot".
  ASSERT_NE(find_arg(args, "nothing"), nullptr);
  EXPECT_TRUE(find_arg(args, "nothing")->is_null());
  EXPECT_EQ(find_arg(args, "missing"), nullptr);
  EXPECT_EQ(find_arg(args, "Slot"), nullptr);
  EXPECT_TRUE(has_arg(args, "nothing"));
  EXPECT_FALSE(has_arg(args, "missing"));

  // The array and the string both contain the word "slot", yet only an object has members to find.
  for (const char* text : {"null", "[\"slot\"]", "\"slot\"", "3"}) {
    SCOPED_TRACE(text);
    const Json other = args_from(text);
    EXPECT_EQ(find_arg(other, "slot"), nullptr);
    EXPECT_FALSE(has_arg(other, "slot"));
  }
}

struct TextCase {
  std::string_view args;
  std::string_view result;  // the text read, or the error
  bool ok;
};

TEST(ReadTextArg, TakesTextOrNamesWhatWasGiven) {
  // Text comes back unchanged, with its spaces, line break or emptiness kept. A missing member,
  // and arguments that are no object, give the same error as an explicit null, so the message does
  // not tell these cases apart.
  const TextCase cases[] = {
      {R"({"slot":"abc"})", "abc", true},
      {R"({"slot":"x\"y"})", "x\"y", true},
      {R"({"slot":"  padded \n"})", "  padded \n", true},
      {R"({"slot":""})", "", true},
      {R"({"slot":5})", "bad 'slot': invalid type: integer `5`, expected a string", false},
      {R"({"slot":-5})", "bad 'slot': invalid type: integer `-5`, expected a string", false},
      {R"({"slot":2.5})", "bad 'slot': invalid type: floating point `2.5`, expected a string",
       false},
      {R"({"slot":null})", "bad 'slot': invalid type: null, expected a string", false},
      {R"({})", "bad 'slot': invalid type: null, expected a string", false},
      {R"(null)", "bad 'slot': invalid type: null, expected a string", false},
      {R"(["slot"])", "bad 'slot': invalid type: null, expected a string", false},
      {R"({"slot":true})", "bad 'slot': invalid type: boolean `true`, expected a string", false},
      {R"({"slot":[1]})", "bad 'slot': invalid type: sequence, expected a string", false},
      {R"({"slot":{}})", "bad 'slot': invalid type: map, expected a string", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Result<std::string> text = read_text_arg(args_from(c.args), "slot");
    ASSERT_EQ(text.ok(), c.ok);
    // One column serves both outcomes: c.result is the text when c.ok is set and the error
    // otherwise.
    EXPECT_EQ(text.ok() ? text.value() : text.error(), c.result);
  }
}

TEST(ReadOptionalTextArg, AnswersTextOrNone) {
  // A value of the wrong type is treated like a missing one here, where the required reader would
  // report it. An empty text still counts as text.
  const struct {
    std::string_view args;
    std::optional<std::string> text;
  } cases[] = {
      {R"({"note":"hi"})", "hi"},         {R"({"note":""})", ""},
      {R"({"note":null})", std::nullopt}, {R"({})", std::nullopt},
      {R"({"note":1})", std::nullopt},    {R"({"note":["hi"]})", std::nullopt},
      {R"("hi")", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(read_optional_text_arg(args_from(c.args), "note"), c.text);
  }
}

TEST(ReadIndexArg, AcceptsOnlyNonNegativeIntegers) {
  // The kind of number decides, not its value: 2.0 and 3e0 are refused although they are whole.
  // 18446744073709551615 is the largest 64-bit value and is read; one more no longer fits an
  // integer, so the parser makes it a float and the error shows the rounded
  // 18446744073709552000.0. The accepted maximum needs a 64-bit size_t.
  const struct {
    std::string_view args;
    std::string_view error;  // empty when `index` is read
    std::size_t index;
  } cases[] = {
      {R"({"row":3})", "", 3},
      {R"({"row":0})", "", 0},
      {R"({"row":-0})", "", 0},
      {R"({"row":18446744073709551615})", "", std::numeric_limits<std::size_t>::max()},
      {R"({"row":-1})", "bad 'row': invalid value: integer `-1`, expected usize", 0},
      {R"({"row":2.0})", "bad 'row': invalid type: floating point `2.0`, expected usize", 0},
      {R"({"row":3e0})", "bad 'row': invalid type: floating point `3.0`, expected usize", 0},
      {R"({"row":18446744073709551616})",
       "bad 'row': invalid type: floating point `18446744073709552000.0`, expected usize", 0},
      {R"({"row":"abc"})", "bad 'row': invalid type: string \"abc\", expected usize", 0},
      {R"({"row":"3"})", "bad 'row': invalid type: string \"3\", expected usize", 0},
      {R"({"row":null})", "bad 'row': invalid type: null, expected usize", 0},
      {R"({})", "bad 'row': invalid type: null, expected usize", 0},
      {R"([3])", "bad 'row': invalid type: null, expected usize", 0},
      {R"({"row":false})", "bad 'row': invalid type: boolean `false`, expected usize", 0},
      {R"({"row":[3]})", "bad 'row': invalid type: sequence, expected usize", 0},
      {R"({"row":{"row":3}})", "bad 'row': invalid type: map, expected usize", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Result<std::size_t> index = read_index_arg(args_from(c.args), "row");
    if (c.error.empty()) {
      ASSERT_TRUE(index.ok()) << index.error();
      EXPECT_EQ(index.value(), c.index);
    } else {
      ASSERT_FALSE(index.ok());
      EXPECT_EQ(index.error(), c.error);
    }
  }
}

TEST(ReadIndexArg, ReadsBuiltSignedIntegers) {
  // The parser stores non-negative integers as unsigned, but a value built from int64_t is signed
  // even when it is 7. The reader therefore has to accept both kinds and refuse a signed value
  // only when it is negative.
  const Json args = {{"row", std::int64_t{7}}, {"low", std::int64_t{-7}}};
  ASSERT_TRUE(read_index_arg(args, "row").ok());
  EXPECT_EQ(read_index_arg(args, "row").value(), 7u);
  EXPECT_EQ(read_index_arg(args, "low").error(),
            "bad 'low': invalid value: integer `-7`, expected usize");
}

TEST(ReadNowUnixArg, AcceptsOnlyWholeNonNegativeNumbers) {
  // The table holds Json values instead of texts so that it can include signed integers built in
  // code, which parsing a non-negative number would not produce. A float is refused even when
  // whole, as with 1718000000.0 and 1e9.
  const struct {
    Json args;
    std::optional<std::uint64_t> now;
  } cases[] = {
      {args_from(R"({"now_unix":1718000000})"), 1718000000},
      {args_from(R"({"now_unix":0})"), 0},
      {args_from(R"({"now_unix":18446744073709551615})"), 18446744073709551615u},
      {Json{{"now_unix", std::int64_t{5}}}, 5},
      {Json{{"now_unix", std::int64_t{-5}}}, std::nullopt},
      {args_from(R"({"now_unix":-1})"), std::nullopt},
      {args_from(R"({"now_unix":1718000000.0})"), std::nullopt},
      {args_from(R"({"now_unix":1e9})"), std::nullopt},
      {args_from(R"({"now_unix":"1718000000"})"), std::nullopt},
      {args_from(R"({"now_unix":null})"), std::nullopt},
      {args_from(R"({"now":5})"), std::nullopt},
      {args_from(R"(5)"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(write_json(c.args));
    EXPECT_EQ(read_now_unix_arg(c.args), c.now);
  }
}

TEST(ReadOptionalFlagArg, AnswersBooleansOnly) {
  // Nothing is converted to a flag: the number 1 and the text "true" both give no answer, which
  // keeps them distinct from an explicit false.
  const struct {
    std::string_view args;
    std::optional<bool> flag;
  } cases[] = {
      {R"({"dry":true})", true},         {R"({"dry":false})", false},
      {R"({"dry":1})", std::nullopt},    {R"({"dry":"true"})", std::nullopt},
      {R"({"dry":null})", std::nullopt}, {R"({})", std::nullopt},
      {R"(true)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(read_optional_flag_arg(args_from(c.args), "dry"), c.flag);
  }
}

TEST(BadArg, NamesTheKeyAndTheReason) {
  EXPECT_EQ(bad_arg("slot", "why").message, "bad 'slot': why");
  // An empty key and an empty reason leave the quotes, colon and space in place.
  EXPECT_EQ(bad_arg("", "").message, "bad '': ");
}

}  // namespace
}  // namespace gearloom
