// The alias-column lookup and the knock-channel test over normalised channel
// names.
#include "engine/models/channel_aliases.h"

#include "engine/logs/channel_match.h"

namespace gearloom {

const std::vector<double>* find_alias_column(const LogData& log,
                                             std::span<const std::string_view> aliases) {
  const std::optional<std::size_t> at = match_name_ignoring_case(log.channels, aliases);
  if (!at || *at >= log.columns.size()) return nullptr;
  return &log.columns[*at];
}

bool is_knock_channel_name(std::string_view name) {
  const std::string key = normalize_channel_name(name);
  // Every name holding "knockretard" also holds "knock", so the first test
  // covers it.
  return key.find("knock") != std::string::npos || key.find("ignretard") != std::string::npos ||
         key == "retard";
}

std::optional<std::size_t> find_knock_channel(const std::vector<std::string>& channels,
                                              std::size_t from) {
  for (std::size_t i = from; i < channels.size(); ++i) {
    if (is_knock_channel_name(channels[i])) return i;
  }
  return std::nullopt;
}

}  // namespace gearloom
