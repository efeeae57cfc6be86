// Channel-name matching: a log names its channels freely ("RPM", "Engine
// RPM", "engine_rpm"), so a role is found by a list of alias names in order of
// preference, compared under a normalised form. Pure functions; a match costs
// one normalised copy per name compared.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gearloom {

// ASCII letters A..Z lower-cased; every space, "(", ")", "-", "." and "_"
// removed; every other byte (tabs and non-ASCII letters included) kept.
std::string normalize_channel_name(std::string_view name);

// The index of the first channel, in log order, whose normalised name equals
// the normalised form of the earliest alias that matches any channel; none
// for an empty channel list or no match. An earlier alias wins over an
// earlier channel.
std::optional<std::size_t> match_name_ignoring_case(const std::vector<std::string>& channels,
                                                    std::span<const std::string_view> aliases);

// The alias loop both matchers share, under the given key function: the
// first channel whose key equals the key of the earliest alias that matches
// any channel, or none.
std::optional<std::size_t> first_alias_match(const std::vector<std::string>& channels,
                                             std::span<const std::string_view> aliases,
                                             std::string (*key)(std::string_view));

}  // namespace gearloom
