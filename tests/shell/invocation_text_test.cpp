// An invocation's text in a string or in a malloc block, kept where the
// request reader reads it in place, and the head that names its command.
#include "shell/invocation_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/invocation_head.h"

namespace gearloom {
namespace {

// memcpy goes by size, so a NUL inside the text is copied too, along with the one that ends it.
// The room bytes after that stay unset. Nothing here frees the block; the tests hand it to
// adopt_c_string.
char* malloc_text(const std::string& text, std::size_t room) {
  auto* block = static_cast<char*>(std::malloc(text.size() + 1 + room));
  std::memcpy(block, text.c_str(), text.size() + 1);
  return block;
}

TEST(InvocationText, AMallocBlockWithRoomIsReadWhereItLies) {
  const std::string text = R"({"key":"k","cmd":"engine","args":{"cmd":"state","args":{}}})";
  char* block = malloc_text(text, 100);
  InvocationText held = InvocationText::adopt_c_string(block);
  // The head is cut by length, not by JSON structure: 12 characters end at the quote that opens
  // the second key, and 1000 runs past the end and gives the whole text.
  EXPECT_EQ(held.head(12), R"({"key":"k",")");
  EXPECT_EQ(held.head(1000), text);
  EXPECT_EQ(held.text(), text);
  // Equal contents would not show a copy, so the addresses are compared.
  EXPECT_EQ(held.text().data(), block) << "the text was copied";
  const Result<Json> read = held.read(4);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value()["args"]["cmd"], "state");
}

TEST(InvocationText, TextsWithoutRoomOrInAStringAreReadAlike) {
  const std::string text = R"({"key":"k","cmd":"sign_out"})";
  struct Case {
    const char* name;
    InvocationText held;
  };
  // In the last case the block holds the 28 characters of the text, a NUL and then "]]". The held
  // text must stop at 28, or the stray brackets would spoil the read.
  Case cases[] = {
      {"a block with no room after the text", InvocationText::adopt_c_string(malloc_text(text, 0))},
      {"a string", InvocationText(text)},
      {"a block whose text ends at its first NUL",
       InvocationText::adopt_c_string(malloc_text(text + std::string(1, '\0') + "]]", 100))},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.held.text(), text);
    EXPECT_EQ(c.held.head(1000), text);
    const Result<Json> read = c.held.read(4);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value()["cmd"], "sign_out");
  }
  // A null pointer is held as an empty text, and reading that gives an error result.
  InvocationText none = InvocationText::adopt_c_string(nullptr);
  EXPECT_EQ(none.text(), "");
  EXPECT_FALSE(none.read(4).ok());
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
  // The accepted form has key first and cmd second, both plain strings without escapes, no spaces,
  // and a comma or closing brace right after the command. Each of these texts misses it somewhere.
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
  // substr(1) drops one character, so this name is exactly kLongestHeadString long and still has a
  // head; the one above is one longer and has none.
  EXPECT_TRUE(peek_invocation_head(R"({"key":"k","cmd":")" + long_name.substr(1) + R"("})"));
}

}  // namespace
}  // namespace gearloom
