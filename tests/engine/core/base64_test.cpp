// Strict standard base64.
#include <gtest/gtest.h>

#include "engine/core/base64.h"

namespace gearloom {
namespace {

// Checks that byte strings of several lengths survive encoding and decoding, and that texts
// breaking the strict form are refused with an exact message that names the fault.
TEST(Base64, DecodesWhatItEncodes) {
  // The last string is built with its length, 4, because it starts with a NUL byte that would
  // otherwise end it.
  for (std::string bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                            std::string("foob"), std::string("\x00\xFF\x28\x02", 4)}) {
    Result<std::string> back = decode_base64(encode_base64(bytes));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back.value(), bytes);
  }
  EXPECT_EQ(encode_base64("foob"), "Zm9vYg==");
}

TEST(Base64, RefusalsSayWhatIsWrong) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Offsets count from 0 and symbols are given as character codes. In "Zm9vYh==" the last symbol h
  // stands for 33, binary 100001, but only its top two bits carry data, so the set low bit is
  // refused; g, 32, is accepted.
  const Case cases[] = {
      {"Zm9v!mFy", "Invalid symbol 33, offset 4."},
      {"Zm9v YmFy", "Invalid symbol 32, offset 4."},
      {"Zm9vY", "Invalid input length: 5"},
      {"Zm9vYg", "Invalid padding"},
      {"Zm9vYg=", "Invalid padding"},
      {"Zm9vYmE==", "Invalid padding"},
      {"Zm9vYh==", "Invalid last symbol 104, offset 5."},
      {"Zm==Zm9v", "Invalid symbol 61, offset 2."},
  };
  for (const Case& c : cases) {
    Result<std::string> decoded = decode_base64(c.text);
    ASSERT_FALSE(decoded.ok()) << c.text;
    EXPECT_EQ(decoded.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace gearloom
