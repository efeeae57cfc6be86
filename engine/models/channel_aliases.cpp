// The knock-channel test over normalised channel names.
#include "engine/models/channel_aliases.h"

#include "engine/logs/channel_match.h"

namespace gearloom {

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
