// Reading the gear estimation settings from an operation's arguments.
#include "engine/models/gear.h"

#include <array>
#include <string_view>

#include "engine/core/json_read.h"
#include "engine/core/settings_record.h"

namespace gearloom {
namespace {

// The order matters: read_gear_config stores the value at index i through its own pointer i, so
// both lists must change together.
constexpr std::array<std::string_view, 6> kGearConfigKeys = {
    "min_speed", "max_speed", "min_rpm", "tolerance", "min_share", "known_ratios"};
// Must stay the last index, because the number loop covers all indices below it.
constexpr std::size_t kKnownRatiosField = 5;

// Null gives none; a list must hold numbers only.
std::optional<std::optional<std::vector<double>>> read_known_ratios(const Json* value) {
  // Two levels of optional: an empty outer one means bad input, an empty inner one means no list
  // was given.
  if (value == nullptr || value->is_null()) return std::optional<std::vector<double>>();
  Result<std::vector<double>> ratios = read_f64_list(*value);
  if (!ratios) return std::nullopt;
  return std::optional<std::vector<double>>(std::move(ratios).value());
}

}  // namespace

std::optional<GearConfig> read_gear_config(const Json* value) {
  if (value == nullptr) return std::nullopt;
  const auto fields = record_fields(*value, kGearConfigKeys, kKnownRatiosField);
  if (!fields) return std::nullopt;
  GearConfig config;
  double* numbers[] = {&config.min_speed, &config.max_speed, &config.min_rpm, &config.tolerance,
                       &config.min_share};
  for (std::size_t i = 0; i < kKnownRatiosField; ++i) {
    // One unreadable number rejects the whole record, so a GearConfig default never stands in for
    // it.
    const std::optional<double> number = read_record_number(*(*fields)[i]);
    if (!number) return std::nullopt;
    *numbers[i] = *number;
  }
  // Passed as a pointer, not dereferenced as above, since null is accepted here.
  auto known = read_known_ratios((*fields)[kKnownRatiosField]);
  if (!known) return std::nullopt;
  config.known_ratios = std::move(*known);
  return config;
}

}  // namespace gearloom
