// The refusal rules of applying an approval set: every accepted change is
// checked cell by cell (stale, unreadable, out of range, over the fuel cap,
// ignition advance that did not come from the capped analysis or goes too
// far from the pinned base), then the table as a whole (throttle opening and
// maximum timing must not rise). All or nothing: any refusal changes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "engine/core/rows.h"
#include "engine/tables/approval.h"

namespace gearloom {

struct ApplyLimits {
  std::optional<double> sane_min;
  std::optional<double> sane_max;
  std::optional<Rows> pinned_base;
  double max_fuel_pct = 8.0;
};

// The working table with every accepted change written, or the refusals.
std::variant<Rows, std::vector<CellMessage>> check_cells_to_apply(const Rows& current,
                                                                  const ApprovalSet& set,
                                                                  const ApplyLimits& limits);

// How many accepted changes of `set` find their cell of `current` holding
// another value than the one they were made from: each one is refused on
// apply as "Table changed since the suggestion was made". One look per
// change.
std::uint64_t count_changed_since(const Rows& current, const ApprovalSet& set);

}  // namespace gearloom
