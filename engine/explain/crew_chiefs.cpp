// The crew chiefs.
#include "engine/explain/crew_chiefs.h"

#include <cstddef>

namespace gearloom {

// The size is fixed at 20: one name too many fails to compile, while one too few would leave an
// empty view at the end.
const std::array<std::string_view, 20> kCrewChiefs = {
    "Chicane", "Halvex",   "Redline",  "Throttle", "Kneedown", "Holeshot", "Slipstream",
    "Torque",  "Pit Boss", "Checkers", "Wrench",   "Sparky",   "Doc",      "Ace",
    "Duke",    "Shifty",   "Bones",    "Roxy",     "Jet",      "Nova"};

namespace {

// Bytes outside A to Z, including those of multi-byte UTF-8 characters, pass unchanged.
char fold_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold_ascii(a[i]) != fold_ascii(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string_view> find_crew_chief(std::string_view name) {
  for (std::string_view chief : kCrewChiefs) {
    // Returns the list's view, not the typed one: "pit boss" gives "Pit Boss", which outlives the
    // argument.
    if (equals_ignoring_ascii_case(name, chief)) return chief;
  }
  return std::nullopt;
}

}  // namespace gearloom
