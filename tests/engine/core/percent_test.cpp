// Percent escapes as a request path and a form-encoded query string read them.
#include <gtest/gtest.h>

#include <string_view>

#include "engine/core/percent.h"

namespace gearloom {
namespace {

using namespace std::string_view_literals;

TEST(PercentEscapes, DecodeTheSameButForPlus) {
  struct Case {
    std::string_view text;
    std::string_view path;  // decode_percent_escapes
    std::string_view form;  // decode_form_escapes
  };
  const Case cases[] = {
      {"", "", ""},
      {"%41%2f%2F%e2%82%AC", "A//\xE2\x82\xAC", "A//\xE2\x82\xAC"},
      {"a+b%2Bc", "a+b+c", "a b+c"},
      {"%FF%00", "\xFF\0"sv, "\xFF\0"sv},  // bytes, not checked as UTF-8
      // Malformed escapes stay as they are, and do not hide the next one.
      {"%", "%", "%"},
      {"%4", "%4", "%4"},
      {"%41%", "A%", "A%"},
      {"%4g%41", "%4gA", "%4gA"},
      {"%%41", "%A", "%A"},
      {"%+41", "%+41", "% 41"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_percent_escapes(c.text), c.path) << c.text;
    EXPECT_EQ(decode_form_escapes(c.text), c.form) << c.text;
  }
}

}  // namespace
}  // namespace gearloom
