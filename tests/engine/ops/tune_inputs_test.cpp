// The inputs of the tune-session document: the logs (length, rate, kept
// samples, the channels that may leave the PC), the filters with the delay at
// the median rpm, and the limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ops/tune_inputs.h"

namespace gearloom {
namespace {

// A warm, steady log: rows every 0.125 s at `rpm`, IAP 60, TPS 30, AFR 13.5,
// coolant 85, third gear, clutch out, every role mapped.
ImportedLog steady_log(std::size_t rows, double rpm = 5000) {
  // Each column holds one constant repeated for every row, so a test that alters one role or one
  // rpm knows what caused a different result. With zero rows the channels and the map still exist.
  ImportedLog log;
  log.data.name = "ride.csv";
  log.data.channels = {"RPM", "IAP", "TPS", "AFR", "Coolant", "Gear", "Clutch"};
  const double values[] = {rpm, 60, 30, 13.5, 85, 3, 0};
  for (double value : values) log.data.columns.emplace_back(rows, value);
  for (std::size_t i = 0; i < rows; ++i) log.data.time.push_back(0.125 * static_cast<double>(i));
  // The indexes follow the order of the channel names above; both lists and the values must stay
  // in step.
  log.map = ChannelMap{0, 1, 2, 3, 4, 5, 6};
  return log;
}

std::vector<std::string> channel_names(const LogMeta& log) {
  std::vector<std::string> names;
  for (const ChannelOut& channel : log.channels) names.push_back(channel.name);
  return names;
}

// Logs of 1001, 1 and 0 rows cover the normal case and the two where no time span exists.
TEST(TuneInputs, DescribesEachLogInImportOrder) {
  EngineState state;
  ImportedLog timed = steady_log(1001);
  // 1001 rows at 0.02 s span 1000 intervals, so the last time is 20 s and the rate is 1000 / 20 =
  // 50 Hz. Dividing the row count instead would give 50.05.
  for (std::size_t i = 0; i < 1001; ++i) timed.data.time[i] = 0.02 * static_cast<double>(i);
  // The separator decides the source name: a tab gives "wrt_tsv", and the logs that keep the
  // default give "wrt_csv".
  timed.data.source = '\t';
  state.logs.push_back(timed);
  state.logs.push_back(steady_log(1));
  state.logs.push_back(steady_log(0));
  const Inputs inputs = build_tune_inputs(state);
  ASSERT_EQ(inputs.logs.size(), 3u);
  EXPECT_EQ(inputs.logs[0].id, "log1");
  EXPECT_EQ(inputs.logs[0].source, "wrt_tsv");
  EXPECT_EQ(inputs.logs[0].duration_s, 20.0);
  EXPECT_EQ(inputs.logs[0].sample_hz, 50.0);
  EXPECT_EQ(inputs.logs[0].samples_total, 1001);
  EXPECT_GT(inputs.logs[0].samples_kept, 0);
  EXPECT_EQ(channel_names(inputs.logs[0]),
            (std::vector<std::string>{"RPM", "IAP", "TPS", "AFR", "Coolant", "Gear", "Clutch"}));
  EXPECT_EQ(inputs.logs[0].channels[1].unit, Unit::kpa);
  EXPECT_EQ(inputs.logs[0].channels[4].unit, Unit::degc);
  EXPECT_EQ(inputs.logs[1].source, "wrt_csv");
  // One row spans no time, so duration and rate are both 0 and not the result of a division by
  // zero.
  EXPECT_EQ(inputs.logs[1].duration_s, 0.0);
  EXPECT_EQ(inputs.logs[1].sample_hz, 0.0);
  EXPECT_EQ(inputs.logs[1].samples_total, 1);
  EXPECT_EQ(inputs.logs[2].samples_total, 0);
}

// The cap applies to import positions, not to listed logs. Of 13 logs the thirteenth is past the
// cap and the second has nothing to list, which leaves 11; its number is not reused, so "log3"
// follows "log1".
TEST(TuneInputs, OnlyTheFirstTwelveLogsAndIdsByImportPosition) {
  EngineState state;
  for (int i = 0; i < 13; ++i) state.logs.push_back(steady_log(2));
  // The second log's only channel names a location: not listed, yet counted.
  state.logs[1].map = ChannelMap{};
  state.logs[1].data.channels[0] = "GPS RPM";
  state.logs[1].map.rpm = 0;
  const Inputs inputs = build_tune_inputs(state);
  ASSERT_EQ(inputs.logs.size(), 11u);
  EXPECT_EQ(inputs.logs[0].id, "log1");
  EXPECT_EQ(inputs.logs[1].id, "log3");
  EXPECT_EQ(inputs.logs.back().id, "log12");
}

TEST(TuneInputs, ChannelsThatMayNotLeaveThePcAreLeftOut) {
  // Location words are whole words ("_" joins), but the private rule looks
  // inside words too: RPM_GPS stays out by it.
  const struct {
    std::string name;
    bool shared;
  } cases[] = {
      {"GPS RPM", false},        {"RPM_GPS", false},       {"GPS Lat", false},
      {"Position (deg)", false}, {"Relocation", true},     {"Lateral G", true},
      {"Rider Weight", false},   {"VIN", false},           {"Driver Input", false},
      {"Engine Temp", true},     {"Speed_position", true},
  };
  // "Relocation" and "Lateral G" hold parts of location words inside longer words and stay
  // shareable, while "Speed_position" passes because the underscore makes it one word.
  for (const auto& c : cases) EXPECT_EQ(is_shareable_channel_name(c.name), c.shared) << c.name;

  EngineState state;
  ImportedLog log = steady_log(4);
  // Only the names change. The seven columns and the map stay valid, so a channel missing from the
  // result was left out for its name, not for its role or data.
  log.data.channels = {"Rider Weight",
                       "VIN",
                       "Driver Input",
                       "AFR",
                       "Engine Temp",
                       "Gear",
                       std::string(31, 'x') + "Latitude"};
  state.logs.push_back(log);
  const Inputs inputs = build_tune_inputs(state);
  ASSERT_EQ(inputs.logs.size(), 1u);
  // The last name is cut to 32 characters ("...xL") and no longer names a
  // place by the location words, but the whole name is private.
  EXPECT_EQ(channel_names(inputs.logs[0]),
            (std::vector<std::string>{"AFR", "Engine Temp", "Gear"}));
}

TEST(TuneInputs, ChannelNamesAreCutToThirtyTwoScalars) {
  EngineState state;
  ImportedLog log = steady_log(4);
  // "é" takes two bytes in UTF-8, so the kept name has 32 scalars but 33 bytes. A cut by bytes
  // would split the last character.
  log.data.channels[0] = std::string(31, 'r') + "éééé";
  state.logs.push_back(log);
  const Inputs inputs = build_tune_inputs(state);
  EXPECT_EQ(inputs.logs[0].channels[0].name, std::string(31, 'r') + "é");
}

// Two ways to reach the same gap: an index past the last column, and a column missing behind a
// valid name. A mapped role that cannot be read keeps no samples, yet the other six channels are
// still listed.
TEST(TuneInputs, AnIndexPastTheColumnsIsNeverRead) {
  EngineState state;
  ImportedLog log = steady_log(40);
  log.map.clutch = 7;  // one past the seven columns
  state.logs.push_back(log);
  ImportedLog short_columns = steady_log(40);
  // This removes the clutch column, so index 6 is past the end although the name list still has
  // seven entries.
  short_columns.data.columns.pop_back();  // a channel without its column
  state.logs.push_back(short_columns);
  const Inputs inputs = build_tune_inputs(state);
  ASSERT_EQ(inputs.logs.size(), 2u);
  EXPECT_EQ(inputs.logs[0].samples_kept, 0);
  EXPECT_EQ(inputs.logs[0].channels.size(), 6u);
  EXPECT_EQ(inputs.logs[1].samples_kept, 0);
  EXPECT_EQ(inputs.logs[1].channels.size(), 6u);
  EXPECT_EQ(inputs.filters.transport_delay_ms, 300.0);  // no kept samples: 4000 rpm
}

// The kept samples of all logs are pooled before the median is taken. Logs at 20000, 2500 and 2500
// have their middle at 2500, hence 450 ms; without any log the delay is read at 4000 rpm.
TEST(TuneInputs, DelayAtTheMedianRpmOfKeptSamples) {
  const struct {
    std::vector<double> rpms;
    double delay_ms;
  } cases[] = {
      {{}, 300.0},
      {{2500}, 450.0},
      {{20000}, 80.0},
      {{2500, 20000}, 80.0},  // an even count takes the upper middle
      {{20000, 2500, 2500}, 450.0},
  };
  for (const auto& c : cases) {
    EngineState state;
    for (double rpm : c.rpms) state.logs.push_back(steady_log(40, rpm));
    EXPECT_EQ(build_tune_inputs(state).filters.transport_delay_ms, c.delay_ms) << c.rpms.size();
  }
  EngineState state;
  state.filters.delay_curve = {{500, 600}, {4000, 300}};
  state.logs.push_back(steady_log(40, 500));
  // With the idle limit at 0, samples at 500 rpm are kept. If they were dropped, the delay would
  // be read at 4000 rpm and this curve would give 300.
  state.filters.idle_rpm = 0;
  EXPECT_EQ(build_tune_inputs(state).filters.transport_delay_ms, 600.0);
  // A single point gives 5000 ms at any rpm, which is then held to the upper bound of 2000.
  state.filters.delay_curve = {{1000, 5000}};
  EXPECT_EQ(build_tune_inputs(state).filters.transport_delay_ms, 2000.0);
}

// The load axis decides which channel a sample needs. Without a fuel run it is IAP, so a log with
// no IAP channel keeps nothing, although its TPS data is complete.
TEST(TuneInputs, BeforeTheFirstFuelAnalysisTheLoadIsIap) {
  EngineState state;
  ImportedLog log = steady_log(40);
  log.map.iap.reset();
  state.logs.push_back(log);
  EXPECT_EQ(build_tune_inputs(state).logs[0].samples_kept, 0);  // no IAP channel
  EXPECT_EQ(build_tune_inputs(state).limits.no_lean_above_kpa, 80.0);
  // A fuel run on the TPS axis makes the same log usable. The lean limit disappears with it,
  // because a bound in kPa has no meaning on that axis.
  state.last_fuel_run = FuelRun{"A81/fuel_tps/-", {}, LoadAxis::tps};
  const Inputs tps = build_tune_inputs(state);
  EXPECT_GT(tps.logs[0].samples_kept, 0);
  EXPECT_FALSE(tps.limits.no_lean_above_kpa);
}

// Settings outside their range are moved to the nearest end, not dropped: 150 becomes 130, 12%
// becomes 8% and 0 samples becomes 1.
TEST(TuneInputs, FiltersAndLimitsWithinTheirRanges) {
  EngineState state;
  state.filters.warm_coolant_c = 150;
  state.fuel_config.max_pct = 12;
  state.fuel_config.min_samples = 0;
  Inputs inputs = build_tune_inputs(state);
  EXPECT_EQ(inputs.filters.coolant_min_c, 130.0);
  EXPECT_EQ(inputs.filters.afr_min, 10.0);
  EXPECT_EQ(inputs.filters.afr_max, 17.0);
  EXPECT_TRUE(inputs.filters.exclude_clutch && inputs.filters.exclude_neutral &&
              inputs.filters.exclude_decel_cut && inputs.filters.exclude_idle);
  EXPECT_EQ(inputs.limits.max_fuel_pct_per_pass, 8.0);
  EXPECT_EQ(inputs.limits.min_samples_per_cell, 1);
  // No smoothing settings are stored yet, so this limit is absent and not 0.
  EXPECT_FALSE(inputs.limits.max_smooth_delta);
  EXPECT_TRUE(inputs.limits.ignition_never_advance);
  EXPECT_FALSE(inputs.limits.ignition_max_step_deg);
  EXPECT_FALSE(inputs.limits.ignition_max_total_deg);

  state.smooth_config = SmoothConfig{};
  // Session format 1 lifts the rule against advancing and puts the step and total limits in its
  // place. The two forms exclude each other, as the checks before and after show.
  state.session_format = 1;
  inputs = build_tune_inputs(state);
  EXPECT_EQ(inputs.limits.max_smooth_delta, 1.0);
  EXPECT_FALSE(inputs.limits.ignition_never_advance);
  EXPECT_EQ(inputs.limits.ignition_max_step_deg, 0.5);
  EXPECT_EQ(inputs.limits.ignition_max_total_deg, 2.0);
}

}  // namespace
}  // namespace gearloom
