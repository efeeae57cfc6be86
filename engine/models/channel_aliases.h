// The channel aliases of the engine-model analyses (torque proxy, gear
// estimation, ignition statistics, knock alignment, logged knock). These
// analyses find their channels by these fixed lists, highest priority first,
// never through the rider's channel map. Entries that normalise alike stay in
// the lists; they change nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/logs/log.h"

namespace gearloom {

inline constexpr std::string_view kEngineSpeedAliases[] = {"RPM", "Engine Speed", "Engine RPM"};
inline constexpr std::string_view kThrottleAliases[] = {"ETV", "TPS", "Throttle",
                                                        "Throttle Position", "TPS1"};
inline constexpr std::string_view kCoolantTemperatureAliases[] = {
    "CoolantTemperature", "Coolant Temperature", "Coolant Temp", "ECT", "Coolant", "Engine Temp"};
inline constexpr std::string_view kIntakeAirTemperatureAliases[] = {
    "InletAirTemperature", "Inlet Air Temperature", "IAT", "Intake Air Temp",
    "Intake Air Temperature"};
inline constexpr std::string_view kAirFuelRatioAliases[] = {
    "AFR", "AFR1", "AFR 1", "Air Fuel Ratio", "Wideband AFR", "AFR (from Lambda)"};
inline constexpr std::string_view kIgnitionTimingAliases[] = {
    "IgnitionAdvance", "Ignition Advance", "Ignition", "Ignition Timing", "Timing"};
inline constexpr std::string_view kVehicleSpeedAliases[] = {
    "VehicleSpeed", "Vehicle Speed", "Speed", "Wheel Speed", "Front Wheel Speed", "GPS Speed"};

// The column of the channel match_name_ignoring_case picks for `aliases`, or
// null when none matches.
const std::vector<double>* find_alias_column(const LogData& log,
                                             std::span<const std::string_view> aliases);

// True when a channel carries knock: its normalised name contains "knock" or
// "ignretard", or is exactly "retard".
bool is_knock_channel_name(std::string_view name);

// The index of the first knock channel at or after `from`, in log order, or
// none. Called until none is left, it gives every knock channel of a log.
std::optional<std::size_t> find_knock_channel(const std::vector<std::string>& channels,
                                              std::size_t from);

}  // namespace gearloom
