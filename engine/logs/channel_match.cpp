// Normalised channel names and the alias matcher.
#include "engine/logs/channel_match.h"

namespace gearloom {

namespace {

// Finds a log channel by alias: both names are folded to a key, and whole keys are compared, so a
// partial match does not count. The search takes its key function from the caller.
bool is_dropped_in_channel_name(char c) {
  return c == ' ' || c == '(' || c == ')' || c == '-' || c == '.' || c == '_';
}

}  // namespace

std::string normalize_channel_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (is_dropped_in_channel_name(c)) continue;
    // Plain byte ranges keep the folding independent of the locale and leave UTF-8 bytes
    // untouched.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out.push_back(c);
  }
  return out;
}

std::optional<std::size_t> match_name_ignoring_case(const std::vector<std::string>& channels,
                                                    std::span<const std::string_view> aliases) {
  if (channels.empty()) return std::nullopt;
  return first_alias_match(channels, aliases, normalize_channel_name);
}

std::optional<std::size_t> first_alias_match(const std::vector<std::string>& channels,
                                             std::span<const std::string_view> aliases,
                                             std::string (*key)(std::string_view)) {
  std::vector<std::string> keys;
  keys.reserve(channels.size());
  for (const std::string& channel : channels) keys.push_back(key(channel));
  // Aliases form the outer loop: with aliases "RPM", "Engine Speed" and channels "Engine Speed",
  // "RPM", the answer is 1, not 0.
  for (std::string_view alias : aliases) {
    const std::string wanted = key(alias);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == wanted) return i;
    }
  }
  return std::nullopt;
}

}  // namespace gearloom
