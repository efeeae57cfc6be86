// The check of a pasted table against the built-in profile and against what
// the engine learned from the first accepted paste under the same slot name,
// and the axes a paste without labels takes from the profile. Pure: the
// caller stores the learned shape when the check asks for it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/json.h"
#include "engine/tables/grid.h"
#include "engine/tables/profile.h"
#include "engine/tables/slot.h"

namespace gearloom {

struct PasteResult {
  std::vector<std::string> errors;    // any error refuses the paste
  std::vector<std::string> warnings;  // shown, not refusing
  bool accepted = false;
  bool learned_new = false;
};

struct PasteCheck {
  PasteResult result;
  // The shape to remember under the slot name (set exactly when learned_new).
  std::optional<LearnedShape> learn;
};

PasteCheck check_paste_against_profile(const EcuProfile& profile,
                                       const std::map<std::string, LearnedShape>& learned,
                                       std::string_view variant, std::string_view table_id,
                                       const std::optional<std::string>& instance,
                                       const ParsedTable& parsed);

// The profile's axes for a table of rows x cols under the variant, or none.
std::optional<SlotAxes> resolve_axes_from(const EcuProfile& profile, std::string_view table_id,
                                          std::string_view variant, std::uint64_t rows,
                                          std::uint64_t cols);

// {accepted, errors, learned_new, warnings}.
Json paste_result_to_json(const PasteResult& result);

}  // namespace gearloom
