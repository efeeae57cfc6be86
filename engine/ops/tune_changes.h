// The changes of the tune-session document: every pending or accepted cell
// change of the approval sets an explanation covers, with its evidence and
// the limit that clamped it, and the budget that keeps the largest of them.
// The changes that enter are first listed as references into their sets, so
// that a budget picks from the list before anything is written out. Reads
// approval sets only; nothing here fails.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/analysis/smooth.h"
#include "engine/session/tune_session.h"
#include "engine/tables/approval.h"

namespace gearloom {

// A change that enters the document, and the set it belongs to.
struct ChangeEntry {
  const ApprovalSet* set = nullptr;
  const CellChange* change = nullptr;
};

// Appends the set's changes that enter: not rejected (of an applied set,
// only the accepted ones, which are in its table), and an advance only with
// the base it was pinned to and a known source.
void list_set_changes(const ApprovalSet& set, bool applied, std::vector<ChangeEntry>& out);

// The rank of a change: |deltaPct| x 1,000,000 (0 when before is 0) plus
// |delta|. NaN when either is NaN.
double change_rank_key(double before, double after);

// The positions of the `budget` highest keys, in ascending position order.
// Among equal keys the earlier positions stay, and a NaN key ranks below
// every number (NaN keys keep their order among themselves).
std::vector<std::size_t> largest_positions(const std::vector<double>& keys, std::size_t budget);

// Keeps at most `budget` entries, the highest ranked, in list order.
void keep_largest_changes(std::vector<ChangeEntry>& entries, std::size_t budget);

// The change as the document writes it, its id "c{number}".
ChangeOut describe_change(const ChangeEntry& entry, std::size_t number, const std::string& table_id,
                          const std::optional<SmoothConfig>& smooth);

}  // namespace gearloom
