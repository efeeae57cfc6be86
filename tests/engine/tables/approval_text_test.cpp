// Approval sets written straight to text: the same bytes as write_json of
// their JSON form, for every kind of member, appended to text already there.
#include "engine/tables/approval_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "tests/engine/special_values.h"

namespace gearloom {
namespace {

// Takes every field, so no default can hide a member that the text writer gets wrong.
CellChange change_at(std::uint64_t row, std::uint64_t col, double old, double proposed,
                     ChangeSource source, std::string reason, ApprovalStatus status,
                     std::optional<ChangeMeta> meta) {
  CellChange change;
  change.row = row;
  change.col = col;
  change.old = old;
  change.proposed = proposed;
  change.source = source;
  change.reason = std::move(reason);
  change.status = status;
  change.meta = std::move(meta);
  return change;
}

std::vector<ApprovalSet> sample_sets() {
  // Every member is set, so none takes the null or left-out path.
  ChangeMeta full;
  full.samples = 42;
  full.afr_measured = 13.2;
  full.afr_target = 13.0;
  full.afr_error_pct = -1.5;
  full.limit = ChangeLimit{"max_pct_per_pass", 8.0, "pct"};
  full.etv_reason = "etv_step";
  full.ign_source = "advance";
  full.ign_base = 31.5;
  // Mixes the awkward cases: NaN and infinity, an unset error, a quote and a line break to escape,
  // and an ign_base of 0.0 without an ign_source, which is present although it is zero.
  ChangeMeta odd;
  odd.samples = 0;
  odd.afr_measured = kNaN;
  odd.afr_target = -kInf;
  odd.limit = ChangeLimit{"quote \" here", kNaN, "line\nend"};
  odd.ign_base = 0.0;
  // The numbers need care with sign and exponent (-0.0, 1e16, 1e-7). The reasons hold escapes,
  // valid two-byte UTF-8, a control character and a byte that is not valid UTF-8.
  const std::vector<CellChange> changes = {
      change_at(0, 0, 1.0, 1.25, ChangeSource::smooth, "moved", ApprovalStatus::pending,
                std::nullopt),
      change_at(3, 12, -0.0, 1e16, ChangeSource::fuel, "tab\t back\\slash \xC3\xA9 \x01",
                ApprovalStatus::accepted, full),
      change_at(1, 2, 1e-7, 0.00001, ChangeSource::etv, "", ApprovalStatus::rejected, ChangeMeta{}),
      change_at(2, 1, 30.0, 29.9, ChangeSource::ignition_advance, "bad \xFF byte",
                ApprovalStatus::pending, odd),
  };
  // The first set has no changes, which tests the empty array; the others repeat the same changes
  // under different kinds and sources.
  return {
      ApprovalSet{
          "smooth-1", "unknown/fuel_iap/lower", TableKind::fuel, 1, ChangeSource::smooth, {}},
      ApprovalSet{"ign-7", "A81/ignition/-", TableKind::ignition, 2, ChangeSource::ignition,
                  changes},
      ApprovalSet{"etv-12", "A81/etv/gear1", TableKind::etv, 0, ChangeSource::etv, changes},
      ApprovalSet{"afr-3", "unknown/target_afr_iap/-", TableKind::target_afr, 1,
                  ChangeSource::afr_target, changes},
  };
}

// The JSON form serves as the reference, so a member added to one writer must be added to the
// other, in sorted position.
TEST(ApprovalText, WritesTheBytesOfTheJsonForm) {
  for (const ApprovalSet& set : sample_sets()) {
    SCOPED_TRACE(set.id);
    CompactWriter text;
    text.begin_array();
    // Puts an element before the set, so the writer has to add the comma itself and must not
    // disturb what is already there.
    text.unsigned_integer(1);
    write_approval_set(text, set);
    // The array is never closed, which is why the expected text has no final bracket.
    EXPECT_EQ(text.take(), "[1," + write_json(approval_set_to_json(set)));
  }
}

}  // namespace
}  // namespace gearloom
