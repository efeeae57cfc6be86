// UTC time stamps in their fixed form.
#include <gtest/gtest.h>

#include <chrono>

#include "shell/platform/utc_time.h"

namespace gearloom {
namespace {

using namespace std::chrono;

// Checks that format_utc drops fractions of a second and writes times before 1970 as the epoch.
TEST(FormatUtc, WholeSecondsInTheFixedForm) {
  struct Case {
    system_clock::time_point at;
    const char* text;
  };
  // Half a second after 23:59:59 stays on 29 February, since rounding up would change the day;
  // 1969-12-31T23:59:59 becomes 1970-01-01T00:00:00Z.
  const Case cases[] = {
      {sys_days{2026y / 3 / 5} + 7h + 8min + 9s + 999ms, "2026-03-05T07:08:09Z"},
      {sys_days{1970y / 1 / 1}, "1970-01-01T00:00:00Z"},
      {sys_days{1969y / 12 / 31} + 23h + 59min + 59s, "1970-01-01T00:00:00Z"},
      {sys_days{1960y / 6 / 1}, "1970-01-01T00:00:00Z"},
      {sys_days{2024y / 2 / 29} + 23h + 59min + 59s + 500ms, "2024-02-29T23:59:59Z"},
      {sys_days{2100y / 12 / 31} + 1h, "2100-12-31T01:00:00Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_utc(c.at), c.text);
}

}  // namespace
}  // namespace gearloom
