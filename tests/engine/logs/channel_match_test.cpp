// Normalised channel names and the alias matcher.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/logs/channel_match.h"

namespace gearloom {
namespace {

// Checks how channel names are made comparable and how a log's channel is found from a list of
// aliases. The key drops spaces, brackets, hyphens, dots and underscores and lowers ASCII letters;
// other bytes, a tab included, stay. The matcher's results agree with such keys: it goes through
// the aliases in order and, for one alias, takes the first channel that fits.
TEST(NormalizeChannelName, DropsSeparatorsAndLowersAsciiOnly) {
  struct Case {
    std::string_view name;
    std::string_view key;
  };
  const Case cases[] = {
      {"Engine RPM", "enginerpm"},
      {"engine_rpm", "enginerpm"},
      {"Engine-RPM", "enginerpm"},
      {"(Engine) RPM.", "enginerpm"},
      {"Knock Level (Cyl 1)", "knocklevelcyl1"},
      {"Engine\tRPM", "engine\trpm"},             // a tab stays
      {"\xC3\x89ngine RPM", "\xC3\x89nginerpm"},  // a non-ASCII capital stays
      {"", ""},
      {" ()-._", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_channel_name(c.name), c.key) << c.name;
}

TEST(MatchNameIgnoringCase, AliasOrderThenLogOrder) {
  constexpr std::string_view kRpm[] = {"RPM", "Engine Speed", "Engine RPM"};
  constexpr std::string_view kSpeed[] = {"VehicleSpeed", "Vehicle Speed",     "Speed",
                                         "Wheel Speed",  "Front Wheel Speed", "GPS Speed"};
  struct Case {
    std::vector<std::string> channels;
    std::span<const std::string_view> aliases;
    std::optional<std::size_t> index;
  };
  // In the first case "VehicleSpeed" is tried before "Speed", so channel 1 wins over channel 0.
  // Keys must match whole: "Engine RPM 2" becomes enginerpm2, which is no alias.
  const Case cases[] = {
      {{"Speed", "Vehicle Speed"}, kSpeed, 1},
      {{"VEHICLE_SPEED"}, kSpeed, 0},
      {{"Engine RPM", "RPM"}, kRpm, 1},
      {{"RPM", "rpm"}, kRpm, 0},
      {{"Time", "engine_rpm"}, kRpm, 1},
      {{"ENGINE-RPM"}, kRpm, 0},
      {{"Engine.RPM"}, kRpm, 0},
      {{"Engine\tRPM"}, kRpm, std::nullopt},
      {{"\xC3\x89ngine RPM"}, kRpm, std::nullopt},
      {{"Engine RPM 2", "RPM (raw)"}, kRpm, std::nullopt},
      {{}, kRpm, std::nullopt},
  };
  for (const Case& c : cases) {
    // The message names the first channel, so the empty list needs its own text.
    EXPECT_EQ(match_name_ignoring_case(c.channels, c.aliases), c.index)
        << (c.channels.empty() ? "" : c.channels[0]);
  }
}

}  // namespace
}  // namespace gearloom
