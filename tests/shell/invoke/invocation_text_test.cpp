// An invocation's text, kept where the request reader reads it in place, and
// the head that names its command.
#include "shell/invoke/invocation_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "shell/invoke/invocation_head.h"

namespace gearloom {
namespace {

TEST(InvocationText, ReadsItsTextWithAHeadThatStopsAtTheLimit) {
  const std::string text = R"({"key":"k","cmd":"engine","args":{"cmd":"state","args":{}}})";
  std::string tight = text;
  tight.shrink_to_fit();  // no room after the text until the invocation makes it
  InvocationText held(std::move(tight));
  EXPECT_EQ(held.head(12), R"({"key":"k",")");
  EXPECT_EQ(held.head(1000), text);
  EXPECT_EQ(held.text(), text);
  const Result<Json> read = held.read(4);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value()["args"]["cmd"], "state");

  InvocationText none;
  EXPECT_EQ(none.text(), "");
  EXPECT_FALSE(none.read(4).ok());
}

// Pieces of every size, across growths of the block, come out whole, in
// order, readable in place; nothing gathered gives the empty text.
TEST(TextGatherer, GathersPiecesIntoOneReadableText) {
  std::string expected = R"({"key":"k","cmd":"engine","args":{"cmd":"log.import","args":{"text":")";
  for (int i = 0; i < 200000; ++i) expected += "Zündung ✓ 😀,";
  expected += R"("}}})";
  TextGatherer gathered;
  std::size_t at = 0;
  for (std::size_t piece = 1; at < expected.size(); piece = piece * 3 + 1) {
    const std::size_t count = std::min(piece, expected.size() - at);
    // Room is asked for more than is written, as a stream read does.
    char* room = gathered.room(count + 7);
    ASSERT_NE(room, nullptr);
    std::memcpy(room, expected.data() + at, count);
    gathered.wrote(count);
    at += count;
  }
  EXPECT_EQ(gathered.size(), expected.size());
  const InvocationText text = gathered.take();
  EXPECT_EQ(gathered.size(), 0u);
  EXPECT_EQ(text.text(), expected);
  EXPECT_EQ(text.head(10), expected.substr(0, 10));
  const Result<Json> read = text.read(4);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value()["args"]["args"]["text"].get<std::string>().size(), expected.size() - 73);

  const InvocationText nothing = gathered.take();
  EXPECT_EQ(nothing.text(), "");
  EXPECT_FALSE(nothing.read(4).ok());
}

TEST(InvocationHead, OnlyThePageScriptsOwnFormHasOne) {
  const std::string key = "00112233445566778899aabbccddeeff";
  const std::string page = R"({"key":")" + key + R"(","cmd":"engine","args":{"cmd":"state"}})";
  const auto head = peek_invocation_head(page);
  ASSERT_TRUE(head.has_value());
  EXPECT_EQ(head->key, key);
  EXPECT_EQ(head->cmd, "engine");
  const auto bare = peek_invocation_head(R"({"key":"k","cmd":"sign_out"})");
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->cmd, "sign_out");

  const std::string long_name(kLongestHeadString + 1, 'e');
  const char* const headless[] = {
      R"({"key": "k", "cmd": "engine", "args": {}})",  // spaces
      R"({"cmd":"engine","key":"k","args":{}})",       // another order
      R"({"args":{},"cmd":"engine","key":"k"})",
      R"({"key":"k","cmd":"eng\u0069ne","args":{}})",  // an escape
      R"({"key":"k\"","cmd":"engine","args":{}})",
      "{\"key\":\"k\",\"cmd\":\"eng\nine\",\"args\":{}}",  // a control character
      R"({"key":"k","cmd":"engine")",                      // ends there
      R"({"key":"k","cmd":"engine" ,"args":{}})",
      R"({"key":"k","cmd":"engine":1})",
      R"({"key":"k","cmd":5,"args":{}})",
      R"({"key":"k"})",
      R"(["key","k","cmd","engine"])",
      "",
  };
  for (const char* text : headless) EXPECT_FALSE(peek_invocation_head(text)) << text;
  EXPECT_FALSE(peek_invocation_head(R"({"key":"k","cmd":")" + long_name + R"(","args":{}})"));
  EXPECT_TRUE(peek_invocation_head(R"({"key":"k","cmd":")" + long_name.substr(1) + R"("})"));
}

}  // namespace
}  // namespace gearloom
