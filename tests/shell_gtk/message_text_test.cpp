// The page's message texts converted to UTF-8 a piece at a time on the main
// loop: the same bytes as one conversion of the whole, whatever the piece
// size and wherever the surrogate pairs fall, in the order the messages came.
// Only JavaScriptCore and GLib's main loop: no display is needed.
#include "shell/gtk/message_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace gearloom {
namespace {

class MessageTextsTest : public ::testing::Test {
 protected:
  void SetUp() override { context_ = jsc_context_new(); }
  void TearDown() override { g_object_unref(context_); }

  // The value of a JavaScript expression.
  JSCValue* evaluate(const std::string& code) {
    return jsc_context_evaluate(context_, code.c_str(), -1);
  }

  // The whole string as one conversion makes it.
  static std::string whole(JSCValue* value) {
    char* utf8 = jsc_value_to_string(value);
    std::string text(utf8);
    g_free(utf8);
    return text;
  }

  // Converts `values` one after the other with pieces of `piece` characters;
  // their texts, in the order they were handed on.
  static std::vector<std::string> convert(const std::vector<JSCValue*>& values, int piece) {
    MessageTexts texts(piece);
    std::vector<std::string> done;
    for (JSCValue* value : values) {
      texts.add(value, [&done](InvocationText text) { done.emplace_back(text.text()); });
    }
    while (done.size() < values.size()) g_main_context_iteration(nullptr, TRUE);
    return done;
  }

  JSCContext* context_ = nullptr;
};

TEST_F(MessageTextsTest, PiecesMakeTheSameBytesAsOneConversion) {
  // Two- and three-byte characters, surrogate pairs at every offset, lone
  // halves, and a text long enough for many pieces.
  const char* const strings[] = {
      R"js('')js",
      R"js('{"key":"k","cmd":"engine"}')js",
      R"js('RPM;Zündung ✓\n1000;-0.26\n')js",
      R"js('\uD83D\uDE00a\uD83D\uDE00bc\uD83D\uDE00def\uD83D\uDE00')js",
      R"js('\uD83D\uDE00\uD83D\uDE00\uD83D\uDE00\uD83D\uDE00')js",
      R"js('lone \uD83D high, lone \uDE00 low, \uD83D')js",
      R"js('x\u00e9\u20ac\uD83D\uDE00'.repeat(5000))js",
  };
  for (const char* code : strings) {
    JSCValue* value = evaluate(code);
    const std::string expected = whole(value);
    for (int piece : {1, 2, 3, 7, 64, kMessagePieceCharacters}) {
      SCOPED_TRACE(std::string(code) + " in pieces of " + std::to_string(piece));
      EXPECT_EQ(convert({value}, piece), std::vector<std::string>{expected});
    }
    g_object_unref(value);
  }
}

TEST_F(MessageTextsTest, ATextEndsAtItsFirstNulAsOneConversionDoes) {
  JSCValue* value = evaluate(R"js('abcdefgh\u0000ij\u0000k')js");
  EXPECT_EQ(whole(value), "abcdefgh");
  for (int piece : {1, 3, 8, 9, 64}) {
    EXPECT_EQ(convert({value}, piece), std::vector<std::string>{"abcdefgh"}) << piece;
  }
  g_object_unref(value);
}

TEST_F(MessageTextsTest, MessagesAreHandedOnInTheOrderTheyCame) {
  JSCValue* long_one = evaluate("'a'.repeat(1000)");
  JSCValue* number = evaluate("42");
  JSCValue* object = evaluate("({key: 'k'})");
  JSCValue* short_one = evaluate("'b'");
  // A value that is not a string has no text, which the command core refuses.
  EXPECT_EQ(convert({long_one, number, object, short_one}, 10),
            (std::vector<std::string>{std::string(1000, 'a'), "", "", "b"}));
  for (JSCValue* value : {long_one, number, object, short_one}) g_object_unref(value);
}

}  // namespace
}  // namespace gearloom
