// The alias lists of the engine-model analyses and the knock-channel lookup.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/logs/channel_match.h"
#include "engine/models/channel_aliases.h"

namespace gearloom {
namespace {

// The expected index counts positions in the log's channels, not in the alias list, and alias
// order outranks log order. A computed "AFR (from Lambda)" loses to "AFR 1" although it comes
// first, yet wins over a bare "Lambda".
TEST(ChannelAliases, ListsDecideBetweenChannels) {
  struct Case {
    std::vector<std::string> channels;
    std::span<const std::string_view> aliases;
    std::optional<std::size_t> index;
  };
  // Near misses must stay unmatched: "Engine RPM 2" and "RPM (raw)" both contain an alias but give
  // nullopt.
  const Case cases[] = {
      {{"engine_rpm"}, kEngineSpeedAliases, 0},
      {{"Time", "TPS", "RPM", "AFR", "ETV"}, kThrottleAliases, 4},
      {{"AFR (from Lambda)", "AFR 1"}, kAirFuelRatioAliases, 1},
      {{"Lambda", "AFR (from Lambda)"}, kAirFuelRatioAliases, 1},
      {{"Coolant", "coolant_temperature"}, kCoolantTemperatureAliases, 1},
      {{"IAT"}, kIntakeAirTemperatureAliases, 0},
      {{"Timing", "Ignition Advance"}, kIgnitionTimingAliases, 1},
      {{"GPS Speed", "Wheel Speed"}, kVehicleSpeedAliases, 1},
      {{"Engine RPM 2", "RPM (raw)"}, kEngineSpeedAliases, std::nullopt},
  };
  for (const Case& c : cases) {
    // The failure label reads channels[0], so a row needs at least one channel.
    EXPECT_EQ(match_name_ignoring_case(c.channels, c.aliases), c.index) << c.channels[0];
  }
}

TEST(KnockChannel, TestOverNormalisedNames) {
  struct Case {
    const char* name;
    bool knock;
  };
  // Case and separators drop out before the test, so "re-tard" counts like "Retard". A lone
  // "Retard" is a knock channel, but "Spark Retard" and "Retard Limit" are not.
  const Case cases[] = {
      {"Knock Retard", true},
      {"knock_retard", true},
      {"KNOCK-RETARD", true},
      {"Knock Count", true},
      {"Knock Level", true},
      {"Knock2", true},
      {"IgnRetard_Cyl1", true},
      {"Retard", true},
      {"re-tard", true},
      {"Retard Limit", false},
      {"Spark Retard", false},
      {"RPM", false},
      {"", false},
      {"KNO", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_knock_channel_name(c.name), c.knock) << c.name;
}

TEST(KnockChannel, EveryKnockChannelInLogOrder) {
  const std::vector<std::string> channels = {"Time", "RPM", "Spark Retard", "Retard",
                                             "TPS",  "AFR", "Retard Limit", "Knock"};
  std::vector<std::size_t> found;
  std::optional<std::size_t> next = find_knock_channel(channels, 0);
  // The search includes its start index, so the next call must begin one past the last hit or it
  // would find the same channel forever. Here the starts 0, 4 and 8 give 3, 7 and nothing.
  while (next) {
    found.push_back(*next);
    next = find_knock_channel(channels, *next + 1);
  }
  EXPECT_EQ(found, (std::vector<std::size_t>{3, 7}));
  // A start at or past the end answers nullopt, which lets the loop above step beyond the last
  // channel without a bounds check.
  EXPECT_EQ(find_knock_channel(channels, 8), std::nullopt);
  EXPECT_EQ(find_knock_channel(channels, 100), std::nullopt);
  EXPECT_EQ(find_knock_channel({}, 0), std::nullopt);
}

}  // namespace
}  // namespace gearloom
