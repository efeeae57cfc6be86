// Channel aliases, the automatic map, the lambda rule, the AFR status and the
// map argument.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/logs/log_channels.h"

namespace gearloom {
namespace {

// Checks the way from a log's channel names to a map of column indexes, the AFR column made from
// lambda, the grading of that column, and a map handed in as JSON. Adding AFR changes the log
// itself, so the automatic map finds the new channel only when it runs afterwards. This helper
// builds the logs, with one zero time for each row of the first column, and no times when there
// are no columns.
LogData log_of(std::vector<std::string> channels, std::vector<std::vector<double>> columns) {
  LogData data;
  data.channels = std::move(channels);
  data.columns = std::move(columns);
  if (!data.columns.empty()) data.time.assign(data.columns[0].size(), 0.0);
  return data;
}

TEST(ChannelMapping, EarlierAliasWinsOverEarlierChannel) {
  ChannelMap map = auto_map_channels({"Engine RPM", "RPM"});
  // "RPM" stands second in the log but earlier among the aliases, so the order of the aliases
  // decides.
  EXPECT_EQ(map.rpm, 1u);
}

TEST(ChannelMapping, LogBoxChannels) {
  ChannelMap map = auto_map_channels({"LogTime", "RPM", "ETV", "IAP", "AFR", "CoolantTemperature",
                                      "InletAirTemperature", "ManifoldPressure", "IgnitionAdvance",
                                      "VehicleSpeed"});
  EXPECT_EQ(map.rpm, 1u);
  EXPECT_EQ(map.tps, 2u);
  EXPECT_EQ(map.iap, 3u);
  EXPECT_EQ(map.afr, 4u);
  EXPECT_EQ(map.coolant, 5u);
  // No name in this log fits gear or clutch, so both stay empty instead of pointing at some
  // column.
  EXPECT_FALSE(map.gear.has_value());
  EXPECT_FALSE(map.clutch.has_value());
}

TEST(ChannelMapping, NamesCompareUnderTheirKey) {
  EXPECT_EQ(channel_name_key("Air Fuel-Ratio_x.Y"), "airfuelratioxy");
  EXPECT_EQ(auto_map_channels({"air-fuel_ratio"}).afr, 0u);
  EXPECT_EQ(auto_map_channels({"A.F.R."}).afr, 0u);
  // A numbered name is accepted here: its key is afr1.
  EXPECT_EQ(auto_map_channels({"afr_1"}).afr, 0u);
  // Lambda is on another scale than AFR, so its column is not mapped as AFR directly; it has to be
  // converted by the rule tested next.
  EXPECT_FALSE(auto_map_channels({"Lambda"}).afr.has_value());
  EXPECT_FALSE(auto_map_channels({}).rpm.has_value());
}

TEST(LambdaRule, AddsAfrFromTheFirstLambdaChannelOnly) {
  // Lambda 1.0 times 14.7 gives 14.7, and a blank sample stays blank. Had the second channel been
  // used, the first row would be 0.9 times 14.7, or 13.23.
  LogData data =
      log_of({"Time", "Lambda 1", "Lambda 2"}, {{0, 1}, {1.0, std::nan("")}, {0.9, 0.9}});
  EXPECT_EQ(add_afr_from_lambda(data), "Lambda 1");
  ASSERT_EQ(data.channels.back(), "AFR (from Lambda)");
  EXPECT_EQ(data.columns.back()[0], 14.7);
  EXPECT_TRUE(std::isnan(data.columns.back()[1]));
  // The new column is appended after the three existing ones, so their indexes stay valid and the
  // map finds AFR at 3.
  EXPECT_EQ(auto_map_channels(data.channels).afr, 3u);
}

TEST(LambdaRule, NothingWhenAnAfrChannelExists) {
  LogData data = log_of({"AFR", "Lambda"}, {{14.7}, {1.0}});
  EXPECT_FALSE(add_afr_from_lambda(data).has_value());
  // The log must be left without an extra column as well, not just without a returned name.
  EXPECT_EQ(data.channels.size(), 2u);
}

TEST(AfrStatus, GradesTheColumn) {
  struct Case {
    std::vector<double> column;
    const char* status;
    const char* note;
  };
  const double nan = std::nan("");
  // Being within range is not enough: 100 rows that all read 14.7 are dead, with 100 of 100 in
  // range. Both ends count, so 8 and 22 are in and 7.9 is out, giving 2 of 3. Blank rows count
  // towards the total but not as usable.
  const Case cases[] = {
      {std::vector<double>(100, 14.7), "dead",
       "AFR channel 'AFR' has no usable data: 100 of 100 rows in 8..22 AFR (min 14.7, max 14.7). "
       "WRT logs this column even with no wideband connected. Log again with the wideband/AFR "
       "source plugged in and enabled in WRT."},
      {{nan, nan},
       "dead",
       "AFR channel 'AFR' has no usable data: 0 of 2 rows in 8..22 AFR (min NaN, max NaN). WRT "
       "logs this column even with no wideband connected. Log again with the wideband/AFR source "
       "plugged in and enabled in WRT."},
      {{14.7, 30}, "ok", "AFR channel 'AFR': 1 of 2 rows in 8..22 AFR"},
      {{8, 22, 7.9}, "ok", "AFR channel 'AFR': 2 of 3 rows in 8..22 AFR"},
  };
  for (const Case& c : cases) {
    AfrStatus status = afr_channel_status(log_of({"AFR"}, {c.column}), 0);
    EXPECT_EQ(status.status, c.status);
    EXPECT_EQ(status.note, c.note);
  }
  // Without an index the status is missing, whatever columns the log has.
  AfrStatus missing = afr_channel_status(log_of({"RPM"}, {{1}}), std::nullopt);
  EXPECT_EQ(missing.status, "missing");
  EXPECT_EQ(missing.note, "no AFR or lambda channel in this log");
}

TEST(ChannelMapArgument, ReadsObjectsAndArraysOfSeven) {
  // The array form goes by position, with null for a channel that is not mapped. Index 0 is rpm, 2
  // is tps and 3 is afr.
  Json array = Json::parse("[0, null, 2, 3, null, null, null]");
  Result<ChannelMap> map = read_channel_map(&array);
  ASSERT_TRUE(map.ok());
  EXPECT_EQ(map.value().rpm, 0u);
  EXPECT_EQ(map.value().tps, 2u);
  EXPECT_EQ(map.value().afr, 3u);
  EXPECT_FALSE(map.value().iap.has_value());

  // Keys are matched with their case, so "RPM" does not overwrite "rpm". Unknown keys are skipped
  // without a look at their values, which is why the text "x" does no harm.
  Json object = Json::parse(R"({"rpm": 4, "RPM": 1, "other": "x"})");
  EXPECT_EQ(read_channel_map(&object).value().rpm, 4u);
}

TEST(ChannelMapArgument, RefusalsDescribeTheFault) {
  struct Case {
    const char* json;
    const char* error;
  };
  // An index must be a whole number in its JSON form too: 2.0 is refused although its value is
  // whole.
  const Case cases[] = {
      {"null", "invalid type: null, expected struct ChannelMap"},
      {"5", "invalid type: integer `5`, expected struct ChannelMap"},
      {"\"rpm\"", "invalid type: string \"rpm\", expected struct ChannelMap"},
      {"[0, 1]", "invalid length 2, expected struct ChannelMap with 7 elements"},
      {"[0, 1, 2, 3, 4, 5, 6, 7]", "invalid length 8, expected fewer elements in array"},
      {R"({"rpm": -1})", "invalid value: integer `-1`, expected usize"},
      {R"({"rpm": 2.0})", "invalid type: floating point `2.0`, expected usize"},
      {R"({"rpm": "2"})", "invalid type: string \"2\", expected usize"},
  };
  for (const Case& c : cases) {
    Json value = Json::parse(c.json);
    Result<ChannelMap> map = read_channel_map(&value);
    ASSERT_FALSE(map.ok()) << c.json;
    EXPECT_EQ(map.error(), c.error) << c.json;
  }
  // A null pointer gives the same sentence as a JSON null.
  EXPECT_EQ(read_channel_map(nullptr).error(), "invalid type: null, expected struct ChannelMap");
}

TEST(ChannelMapArgument, IndexesMustBeColumnsOfTheLog) {
  ChannelMap map;
  // With 2 channels the valid indexes are 0 and 1, so 1 is the last that passes and 2 the first
  // that is refused.
  map.rpm = 1;
  EXPECT_FALSE(check_channel_map(map, 2).has_value());
  map.gear = 2;
  EXPECT_EQ(check_channel_map(map, 2), "The gear channel index 2 is past this log's 2 channels");
}

}  // namespace
}  // namespace gearloom
