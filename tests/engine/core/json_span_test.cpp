// Finding a member of a text's outer object by quotes and brackets: the
// value's exact bytes, whatever it holds, and nothing when the member could
// be another or the text is no whole object.
#include "engine/core/json_span.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace gearloom {
namespace {

std::optional<std::string> member(const std::string& text, const char* name) {
  const std::optional<TextSpan> span = find_outer_member(text, name);
  if (!span) return std::nullopt;
  return text.substr(span->begin, span->end - span->begin);
}

TEST(JsonSpan, FindsTheOuterMembersValueBytes) {
  const struct {
    const char* text;
    std::optional<std::string> bikes;
  } cases[] = {
      {R"({"active":"b1","bikes":[{"id":"b1","n":[1,2]}],"local":[]})",
       R"([{"id":"b1","n":[1,2]}])"},
      {R"( { "bikes" : [ "]\"}", {"bikes":1} ] , "x" : null } )", R"([ "]\"}", {"bikes":1} ])"},
      {R"({"a":{"bikes":[1]},"bikes":-1.5e3})", "-1.5e3"},
      {R"({"bikes":"[{\\"})", R"("[{\\")"},
      {R"({"bikes":["a\"]\\\"",1],"b":2})", R"(["a\"]\\\"",1])"},
      {R"({"a":1})", std::nullopt},                         // not named
      {R"({"bikes":[1],"bikes":[2]})", std::nullopt},       // named twice: a reader keeps the last
      {R"({"bik\u0065s":[1],"bikes":[2]})", std::nullopt},  // a key with an escape could be it
      {R"({"bikes":[1,{"a":"}"]})", std::nullopt},          // cut short
      {R"({"bikes":[1]} x)", std::nullopt},                 // more after the object
      {R"([{"bikes":[1]}])", std::nullopt},                 // no object
      {R"({"bikes":})", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(member(c.text, "bikes"), c.bikes);
  }
}

TEST(JsonSpan, ReplacesASpan) {
  const std::string text = R"({"bikes":[1,2],"x":3})";
  const std::optional<TextSpan> span = find_outer_member(text, "bikes");
  ASSERT_TRUE(span);
  EXPECT_EQ(replace_span(text, *span, "[]"), R"({"bikes":[],"x":3})");
}

}  // namespace
}  // namespace gearloom
