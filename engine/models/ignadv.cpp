// What an applied ignition-advance set carries to the next run.
#include "engine/models/ignadv.h"

#include <set>

#include "engine/core/fmt.h"

namespace gearloom {

// Builds the text key that the history maps share, and trims a finished run's record to the
// advances that were accepted.
std::string ignition_cell_key(std::uint64_t row, std::uint64_t col) {
  return fill("{},{}", {fmt_uint(row), fmt_uint(col)});
}

IgnitionHistory carry_ignition_history(std::optional<IgnitionHistory> pending,
                                       const ApprovalSet& set) {
  IgnitionHistory record = pending ? std::move(*pending) : IgnitionHistory{};
  std::set<std::string> raised;
  for (const CellChange& change : set.changes) {
    if (change.status == ApprovalStatus::accepted && change.proposed > change.old) {
      raised.insert(ignition_cell_key(change.row, change.col));
    }
  }
  // With no accepted raise the set is empty and every last advance goes; the torque result and the
  // freezes pass through.
  std::erase_if(record.last_advance,
                [&](const auto& entry) { return !raised.contains(entry.first); });
  return record;
}

}  // namespace gearloom
