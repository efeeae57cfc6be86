// The crew chiefs: the twenty personas that voice an explanation. One list
// serves the page's picker and the request's check; its spelling is the
// canonical one that a request carries.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace gearloom {

// In the order the page shows them; plain ASCII, none over 10 characters.
extern const std::array<std::string_view, 20> kCrewChiefs;

// The crew chief the page picks until the rider chooses one.
inline constexpr std::string_view kDefaultCrewChief = "Doc";

// The name as the list spells it, for a typed name that equals one of the
// list when ASCII letters are compared without regard to case (every other
// byte, and the length, must match). The caller trims first.
std::optional<std::string_view> find_crew_chief(std::string_view name);

}  // namespace gearloom
