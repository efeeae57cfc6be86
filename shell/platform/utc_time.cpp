// format_utc: the proleptic Gregorian calendar from Unix seconds, written
// with std::to_chars only.
#include "shell/platform/utc_time.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <string>

namespace gearloom {

namespace {

// Splits a time point into date and time of day and appends each part as decimal digits with
// leading zeros, so 7 at width 2 gives "07", while a value wider than its field is written in
// full.
void append_padded(std::string& out, std::int64_t value, int width) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  (void)ec;
  for (int n = static_cast<int>(end - digits); n < width; ++n) out.push_back('0');
  out.append(digits, end);
}

}  // namespace

std::string format_utc(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  sys_seconds whole = floor<seconds>(now);
  // Clamped before the split, so no negative year or minus sign reaches the padding.
  if (whole < sys_seconds{}) whole = sys_seconds{};
  sys_days day = floor<days>(whole);
  year_month_day date{day};
  // What is left after whole days: 90061 seconds are one day and 3661 seconds, written as
  // 1970-01-02T01:01:01Z.
  hh_mm_ss<seconds> time{whole - day};

  std::string out;
  out.reserve(20);
  append_padded(out, static_cast<int>(date.year()), 4);
  out.push_back('-');
  append_padded(out, static_cast<unsigned>(date.month()), 2);
  out.push_back('-');
  append_padded(out, static_cast<unsigned>(date.day()), 2);
  out.push_back('T');
  append_padded(out, time.hours().count(), 2);
  out.push_back(':');
  append_padded(out, time.minutes().count(), 2);
  out.push_back(':');
  append_padded(out, time.seconds().count(), 2);
  out.push_back('Z');
  return out;
}

std::string format_utc_now(AppHandle& app) { return format_utc(app.platform.now()); }

}  // namespace gearloom
