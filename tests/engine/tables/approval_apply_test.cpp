// The refusal rules of approval apply, as a table of cases.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/models/ignadv.h"
#include "engine/tables/approval_apply.h"

namespace gearloom {
namespace {

// Builds an accepted change whose old value must equal the table's current cell, or the apply
// check reports it as stale. With from_advance the meta carries the mark "advance", which the
// advance cases use together with ChangeSource::ignition_advance.
CellChange accepted(std::uint64_t row, std::uint64_t col, double old, double proposed,
                    bool from_advance = false) {
  CellChange change;
  change.row = row;
  change.col = col;
  change.old = old;
  change.proposed = proposed;
  change.status = ApprovalStatus::accepted;
  if (from_advance) {
    change.meta = ChangeMeta{};
    change.meta->ign_source = "advance";
  }
  return change;
}

// Id, slot and one decimal are the same for all sets, since the cases vary only kind, source and
// changes.
ApprovalSet set_of(TableKind kind, ChangeSource source, std::vector<CellChange> changes) {
  return ApprovalSet{"x-1", "s", kind, 1, source, std::move(changes)};
}

// The check returns either the new table or a list of messages. A table gives an empty vector
// here, so an empty expectation means the set may be applied.
std::vector<std::string> refusals_of(const Rows& current, const ApprovalSet& set,
                                     const ApplyLimits& limits) {
  auto result = check_cells_to_apply(current, set, limits);
  std::vector<std::string> out;
  if (auto* list = std::get_if<std::vector<CellMessage>>(&result)) {
    for (const CellMessage& m : *list) out.push_back(m.message);
  }
  return out;
}

TEST(ApplyRules, RefusalsByCase) {
  const double nan = std::nan("");
  // The members are the lowest value, the highest value, the base map and the fuel cap in percent.
  ApplyLimits fuel_limits{0.0, 65535.0, std::nullopt, 8.0};
  // The base map's second cell is NaN on purpose. A change at column 1 then has no base value to
  // be measured against, while column 0 has 20.
  ApplyLimits ign_limits{-20.0, 70.0, Rows{{20.0, nan}}, 8.0};
  ApplyLimits no_base{-20.0, 70.0, std::nullopt, 8.0};
  using V = std::vector<std::string>;
  struct Case {
    const char* label;
    Rows current;
    ApprovalSet set;
    ApplyLimits limits;
    // The exact texts in the order they are reported; empty when nothing is refused.
    V refusals;
  };
  // Caps include their limit: 50 to 54 is exactly 8% and passes, 54.5 is 9% and doesn't; with base
  // 20, 22.0 passes and 22.2 doesn't. A change from 0 has no percentage, so 0 to 500 passes. The
  // stale case is refused although the cell already holds the proposed 51. With no changes at all,
  // a current maximum of 25 is still refused, because the base map's highest readable value is 20.
  // For etv the sum of the cells counts: 10 + 20 may become 15 + 15, but not 15 + 20.
  const Case cases[] = {
      {"fuel +9%",
       {{50.0}},
       set_of(TableKind::fuel, ChangeSource::fuel, {accepted(0, 0, 50, 54.5)}),
       fuel_limits,
       V{"Refused: 9.00% exceeds the 8% per-pass cap"}},
      {"fuel +8%",
       {{50.0}},
       set_of(TableKind::fuel, ChangeSource::fuel, {accepted(0, 0, 50, 54)}),
       fuel_limits,
       V{}},
      {"fuel on zero",
       {{0.0}},
       set_of(TableKind::fuel, ChangeSource::fuel, {accepted(0, 0, 0, 500)}),
       fuel_limits,
       V{}},
      {"stale",
       {{51.0}},
       set_of(TableKind::fuel, ChangeSource::fuel, {accepted(0, 0, 50, 51)}),
       fuel_limits,
       V{"Table changed since the suggestion was made; re-run the analysis"}},
      {"outside",
       {{50.0}},
       set_of(TableKind::fuel, ChangeSource::fuel, {accepted(3, 0, 50, 51)}),
       fuel_limits,
       V{"Cell is outside the table"}},
      {"unreadable",
       {{nan}},
       set_of(TableKind::fuel, ChangeSource::fuel, {accepted(0, 0, nan, 51)}),
       fuel_limits,
       V{"Cell was unreadable in the WRT recording; paste the table from WRT to change it"}},
      {"over range",
       {{65000.0}},
       set_of(TableKind::fuel, ChangeSource::fuel, {accepted(0, 0, 65000, 66000)}),
       fuel_limits,
       V{"Refused: 66000 is above 65535"}},
      {"check advance",
       {{20.0, 5.0}},
       set_of(TableKind::ignition, ChangeSource::ignition, {accepted(0, 0, 20, 20.3)}),
       ign_limits,
       V{"Refused: 20.3 would advance timing from 20 and did not come from the capped M4 ignition "
         "analysis",
         "Refused: table maximum timing would rise"}},
      {"check retard",
       {{20.0, 5.0}},
       set_of(TableKind::ignition, ChangeSource::ignition, {accepted(0, 0, 20, 19.5)}),
       ign_limits,
       V{}},
      {"advance step",
       {{20.0, 5.0}},
       set_of(TableKind::ignition, ChangeSource::ignition_advance, {accepted(0, 1, 5, 5.6, true)}),
       ign_limits,
       V{"Refused: +0.60\u00B0 exceeds the 0.5\u00B0 per-pass advance cap"}},
      {"no base",
       {{20.0, 5.0}},
       set_of(TableKind::ignition, ChangeSource::ignition_advance, {accepted(0, 1, 5, 5.4, true)}),
       no_base,
       V{"Refused: no pinned base ignition map to measure the +2\u00B0 total cap against"}},
      {"unreadable base cell",
       {{20.0, 5.0}},
       set_of(TableKind::ignition, ChangeSource::ignition_advance, {accepted(0, 1, 5, 5.4, true)}),
       ign_limits,
       V{"Refused: no pinned base ignition map to measure the +2\u00B0 total cap against"}},
      {"over base",
       {{21.8, 5.0}},
       set_of(TableKind::ignition, ChangeSource::ignition_advance,
              {accepted(0, 0, 21.8, 22.2, true)}),
       ApplyLimits{-20.0, 70.0, Rows{{20.0, 30.0}}, 8.0},
       V{"Refused: 22.2 is more than 2\u00B0 above the base map value 20"}},
      {"to base plus two",
       {{21.8, 5.0}},
       set_of(TableKind::ignition, ChangeSource::ignition_advance,
              {accepted(0, 0, 21.8, 22.0, true)}),
       ApplyLimits{-20.0, 70.0, Rows{{20.0, 30.0}}, 8.0},
       V{}},
      {"max above base",
       {{25.0, 5.0}},
       set_of(TableKind::ignition, ChangeSource::ignition_advance, {}),
       ign_limits,
       V{"Refused: table maximum timing would rise"}},
      {"etv rises",
       {{10.0, 20.0}},
       set_of(TableKind::etv, ChangeSource::etv, {accepted(0, 0, 10, 15)}),
       ApplyLimits{},
       V{"Refused: overall throttle opening would rise (30.000 -> 35.000)"}},
      {"etv evened",
       {{10.0, 20.0}},
       set_of(TableKind::etv, ChangeSource::etv, {accepted(0, 0, 10, 15), accepted(0, 1, 20, 15)}),
       ApplyLimits{},
       V{}},
  };
  // The comparison covers number, order and wording of the messages, and the label tells which
  // case failed.
  for (const Case& c : cases)
    EXPECT_EQ(refusals_of(c.current, c.set, c.limits), c.refusals) << c.label;
}

// 60000 to 66000 is +10% and also above 65535. The check doesn't stop at the first broken rule,
// and the cap message comes before the range message.
TEST(ApplyRules, OneChangeCanCollectKindAndRangeRefusals) {
  ApprovalSet set = set_of(TableKind::fuel, ChangeSource::fuel, {accepted(0, 0, 60000, 66000)});
  EXPECT_EQ(refusals_of({{60000.0}}, set, ApplyLimits{0.0, 65535.0, std::nullopt, 8.0}),
            (std::vector<std::string>{"Refused: 10.00% exceeds the 8% per-pass cap",
                                      "Refused: 66000 is above 65535"}));
}

TEST(ApplyRules, WorkingTableHoldsOnlyAcceptedChanges) {
  // Lies in the same row as the accepted change, so a result that took every change would show 3.0
  // instead of the untouched 2.0.
  CellChange pending = accepted(0, 1, 2, 3);
  pending.status = ApprovalStatus::pending;
  ApprovalSet set = set_of(TableKind::fuel, ChangeSource::fuel, {accepted(0, 0, 1, 1.05), pending});
  auto result = check_cells_to_apply({{1.0, 2.0}}, set, ApplyLimits{});
  // std::get throws when the result holds messages, so the kind of result is settled first.
  ASSERT_TRUE(std::holds_alternative<Rows>(result));
  EXPECT_EQ(std::get<Rows>(result), (Rows{{1.05, 2.0}}));
}

// Freezes are carried over whatever the set says, but a remembered advance survives only if its
// change was accepted.
TEST(ApplyRules, CarriedHistoryKeepsFreezesAndOnlyRaisedAdvances) {
  IgnitionHistory pending;
  // The keys are "row,col", matching the row and col of the changes below.
  pending.freeze = {{"0,0", 2}, {"0,1", 1}, {"1,0", 3}};
  pending.last_advance = {{"0,0", {0.5, 800}}, {"1,0", {0.5, 1100}}};
  // An accepted retard, whose freeze at "0,1" must stay in place.
  CellChange lowered = accepted(0, 1, 20, 19);
  // An advance that was turned down: its last_advance entry at "1,0" must go, while the freeze on
  // the same cell remains.
  CellChange rejected = accepted(1, 0, 20, 20.5, true);
  rejected.status = ApprovalStatus::rejected;
  ApprovalSet set = set_of(TableKind::ignition, ChangeSource::ignition_advance,
                           {accepted(0, 0, 20, 20.5, true), lowered, rejected});
  IgnitionHistory carried = carry_ignition_history(pending, set);
  // A knocked, retarded cell keeps its freeze; only advances that reached
  // the table are remembered.
  EXPECT_EQ(carried.freeze, pending.freeze);
  EXPECT_EQ(carried.last_advance.size(), 1u);
  EXPECT_TRUE(carried.last_advance.contains("0,0"));
  // Without an earlier history the result is an empty one, not an error.
  EXPECT_TRUE(carry_ignition_history(std::nullopt, set).freeze.empty());
}

}  // namespace
}  // namespace gearloom
