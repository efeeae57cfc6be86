// Additions to the page's content-security policy.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "shell/context/content_policy.h"

namespace gearloom {
namespace {

TEST(ContentPolicy, AddsSourcesToTheirDirectives) {
  struct Case {
    std::string_view policy;
    std::vector<std::string_view> scripts;
    std::vector<std::string_view> styles;
    std::string_view expected;
  };
  const Case cases[] = {
      // Nothing to add: the policy exactly as given, spacing included.
      {"", {}, {}, ""},
      {" default-src 'none' ;; ", {}, {}, " default-src 'none' ;; "},
      // Added to an existing directive, which keeps its place.
      {"default-src 'self'; script-src 'self'",
       {"'sha256-a'"},
       {},
       "default-src 'self'; script-src 'self' 'sha256-a'"},
      {"script-src 'self'; img-src 'self' data:",
       {"'sha256-a'"},
       {},
       "script-src 'self' 'sha256-a'; img-src 'self' data:"},
      {"default-src 'self'; style-src 'self' 'unsafe-inline'",
       {},
       {"'sha256-s'"},
       "default-src 'self'; style-src 'self' 'unsafe-inline' 'sha256-s'"},
      // 'self' goes first when the directive lacks it; 'none' no longer applies.
      {"script-src https://cdn.example",
       {"'sha256-a'"},
       {},
       "script-src 'self' https://cdn.example 'sha256-a'"},
      {"script-src 'none'", {"'sha256-a'"}, {}, "script-src 'self' 'sha256-a'"},
      // Names and keywords in any case.
      {"SCRIPT-SRC 'SELF'", {"'sha256-a'"}, {}, "SCRIPT-SRC 'SELF' 'sha256-a'"},
      // A missing directive is created at the end, scripts before styles.
      {"default-src 'self'",
       {"'sha256-a'"},
       {},
       "default-src 'self'; script-src 'self' 'sha256-a'"},
      {"", {"'sha256-a'"}, {}, "script-src 'self' 'sha256-a'"},
      {"img-src data:",
       {"'sha256-a'"},
       {"'sha256-s'"},
       "img-src data:; script-src 'self' 'sha256-a'; style-src 'self' 'sha256-s'"},
      {"script-src-elem 'self'",
       {"'sha256-a'"},
       {},
       "script-src-elem 'self'; script-src 'self' 'sha256-a'"},
      // Directives trimmed, empty ones dropped, sources joined by one space.
      {"  default-src 'self' ;script-src   'self'\t;  ; ",
       {"'sha256-a'"},
       {},
       "default-src 'self'; script-src 'self' 'sha256-a'"},
      // A source already there is not added twice.
      {"script-src 'self' 'sha256-a'",
       {"'sha256-a'", "'sha256-b'", "'sha256-b'"},
       {},
       "script-src 'self' 'sha256-a' 'sha256-b'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(add_policy_sources(c.policy, c.scripts, c.styles), c.expected)
        << "policy: [" << c.policy << "]";
  }
}

}  // namespace
}  // namespace gearloom
