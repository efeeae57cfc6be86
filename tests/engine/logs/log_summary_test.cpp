// Log timing, channel ranges and inferred units.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/logs/log_summary.h"

namespace gearloom {
namespace {

// Summarizes small logs and checks the sample timing, the range and blank count of each channel,
// and the unit guessed from its name. Values that cannot be worked out are empty in the summary
// and null in the JSON, where infinities and NaN become null as well. This helper makes a log with
// times and no channels, for the tests of timing alone.
LogTiming timing_of(std::vector<double> time) {
  LogData data;
  data.time = std::move(time);
  return summarize_log(data);
}

TEST(LogSummary, TimingFromTheMedianPositiveStep) {
  // A single row has no step, so there is neither a median nor a rate, while the duration is still
  // 0.
  LogTiming one = timing_of({0});
  EXPECT_EQ(one.rows, 1u);
  EXPECT_EQ(one.duration_s, 0.0);
  EXPECT_FALSE(one.median_dt_ms.has_value());
  EXPECT_FALSE(one.rate_hz.has_value());

  // The steps are 20, 20 and 40 ms, so the median is 20 and the rate 1000 / 20 = 50 Hz.
  LogTiming even = timing_of({0, 0.02, 0.04, 0.08});
  EXPECT_EQ(even.median_dt_ms, 20.0);
  EXPECT_EQ(even.rate_hz, 50.0);
  EXPECT_EQ(even.duration_s, 0.08);

  // With an even number of steps, 10 and 30 ms, the upper of the middle two is taken, not their
  // mean of 20. The rate 1000 / 30 is rounded to 33.33.
  LogTiming upper = timing_of({0, 0.01, 0.04});
  EXPECT_EQ(upper.median_dt_ms, 30.0);
  EXPECT_EQ(upper.rate_hz, 33.33);

  // Steps of zero, backwards or to NaN are left out, which leaves two of 50 ms. The duration still
  // runs to the last time, so it is NaN here.
  LogTiming repeats = timing_of({0, 0, 0.05, 0.04, 0.09, std::nan("")});
  EXPECT_EQ(repeats.median_dt_ms, 50.0);
  EXPECT_TRUE(std::isnan(repeats.duration_s));
  EXPECT_EQ(write_json(log_timing_to_json(repeats)),
            R"({"channels":[],"duration_s":null,"median_dt_ms":50.0,"rate_hz":20.0,"rows":6})");
}

TEST(LogSummary, ChannelRangesAndBlanks) {
  LogData data;
  data.time = {0, 0.02, 0.04};
  data.channels = {"RPM", "Empty"};
  data.columns = {{900, std::nan(""), 1200}, std::vector<double>(3, std::nan(""))};
  LogTiming timing = summarize_log(data);
  EXPECT_EQ(timing.channels[0].min, 900.0);
  EXPECT_EQ(timing.channels[0].max, 1200.0);
  EXPECT_EQ(timing.channels[0].blank, 1u);
  // A channel with nothing but blanks has no range at all.
  EXPECT_FALSE(timing.channels[1].min.has_value());
  EXPECT_EQ(timing.channels[1].blank, 3u);
  EXPECT_EQ(write_json(log_timing_to_json(timing)["channels"][1]),
            R"({"blank":3,"max":null,"min":null,"name":"Empty","unit_inferred":"unknown"})");
}

// Of equal values the first seen is kept, so a range's sign of zero is the
// log's; a channel of infinities alone has a range, written as nulls.
TEST(LogSummary, RangesKeepTheFirstOfEqualValues) {
  const double inf = std::numeric_limits<double>::infinity();
  LogData data;
  data.time = {0, 0.02, 0.04};
  data.channels = {"A", "B", "C"};
  data.columns = {{-0.0, 0.0, std::nan("")}, {0.0, -0.0, 0.0}, {inf, std::nan(""), inf}};
  const LogTiming timing = summarize_log(data);
  // Since -0.0 == 0.0, a plain comparison could not tell which of the two was kept; the sign bit
  // can.
  EXPECT_TRUE(std::signbit(*timing.channels[0].min));
  EXPECT_TRUE(std::signbit(*timing.channels[0].max));
  EXPECT_FALSE(std::signbit(*timing.channels[1].min));
  EXPECT_FALSE(std::signbit(*timing.channels[1].max));
  EXPECT_EQ(timing.channels[2].min, inf);
  EXPECT_EQ(timing.channels[2].max, inf);
  // Null ends alone do not mean an empty channel: blank is 1 of 3 rows here, against 3 of 3 for
  // the empty channel in the test above.
  EXPECT_EQ(write_json(log_timing_to_json(timing)["channels"][2]),
            R"({"blank":1,"max":null,"min":null,"name":"C","unit_inferred":"unknown"})");
}

TEST(LogSummary, UnitsFromNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"Engine RPM", "rpm"},
      {"IAP1", "kPa"},
      {"MAP", "kPa"},
      {"Map Mode", "unknown"},
      {"Coolant Temperature", "\u00B0C"},
      {"IAT", "\u00B0C"},
      {"IAT2", "unknown"},
      {"Engine Speed", "km/h (assumed)"},
      {"Lean Angle", "deg"},
      {"Clutch Switch", "bool"},
      {"Gear Position", "gear"},
      {"Time", "s"},
      {"AFR (from Lambda)", "lambda"},
      {"Boost (kPa)", "kPa"},
      {"Battery", "V"},
      {"ETV", "%"},
  };
  for (const auto& [name, unit] : cases) EXPECT_EQ(infer_unit(name), unit) << name;
}

}  // namespace
}  // namespace gearloom
