// Channel roles: which log column is engine speed, intake pressure, throttle,
// air-fuel ratio, coolant, gear and clutch. Names are matched through alias
// lists under a folded key; a lambda channel becomes an AFR channel when a
// log has none; the AFR status says whether the AFR column holds wideband
// data. Everything here is a pure function of its inputs.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/result.h"
#include "engine/logs/log.h"

namespace gearloom {

struct AfrStatus {
  std::string status;  // "ok", "dead" or "missing"
  std::string note;
};

// How the AFR sensor is described when nothing else is known.
struct Sensor {
  std::string wideband;
  std::int64_t afr_channels = 0;
  std::string applies_to;
};

// ASCII letters lower-cased; spaces, "-", "." and "_" removed.
std::string channel_name_key(std::string_view name);

// The first channel matching the earliest alias that matches any channel.
std::optional<std::size_t> match_channel_alias(const std::vector<std::string>& channels,
                                               std::span<const std::string_view> aliases);

ChannelMap auto_map_channels(const std::vector<std::string>& channels);

// Appends "AFR (from Lambda)" (lambda x 14.7) when no channel is AFR-like
// and a channel name contains "lambda"; answers that channel's name.
std::optional<std::string> add_afr_from_lambda(LogData& data);

AfrStatus afr_channel_status(const LogData& data, std::optional<std::size_t> afr);

// The "map" argument: an object of the seven roles or an array of seven.
// Errors are the reader's description (the caller adds "bad 'map': ").
Result<ChannelMap> read_channel_map(const Json* value);

// None, or the first role whose index is not a column of a log with
// `channels` columns, as "The {role} channel index {i} is past this log's
// {n} channels".
std::optional<std::string> check_channel_map(const ChannelMap& map, std::size_t channels);

Sensor default_sensor();

}  // namespace gearloom
