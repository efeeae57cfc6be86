// The changes of the tune-session document: what enters from a set, the
// evidence and limit each carries, and the budget that keeps the largest.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/ops/tune_changes.h"
#include "tests/engine/special_values.h"

namespace gearloom {
namespace {

// Row and column stay at their defaults, because these tests look at values, status and metadata,
// not at where a cell lies. A change is pending unless the test says otherwise.
CellChange cell(double old_value, double proposed,
                ApprovalStatus status = ApprovalStatus::pending) {
  CellChange change;
  change.old = old_value;
  change.proposed = proposed;
  change.status = status;
  return change;
}

// The slot is the same for every set, and the table id in the output comes from the argument that
// changes_of passes, not from this slot.
ApprovalSet set_of(ChangeSource source, TableKind kind, std::vector<CellChange> changes) {
  ApprovalSet set;
  set.slot = "A81/x/-";
  set.kind = kind;
  set.source = source;
  set.changes = std::move(changes);
  return set;
}

// Runs the two steps a build needs: list the changes that enter, then describe each one. Entries
// hold pointers into set.changes, so the set must outlive them; a temporary set passed by a test
// lives until the whole call expression ends.
std::vector<ChangeOut> changes_of(const ApprovalSet& set,
                                  const std::optional<SmoothConfig>& smooth = std::nullopt) {
  std::vector<ChangeEntry> entries;
  list_set_changes(set, false, entries);
  std::vector<ChangeOut> out;
  for (const ChangeEntry& entry : entries) {
    // The size before the push gives a number that starts at 1 and has no gaps, since rejected
    // changes were already left out by the listing step.
    out.push_back(describe_change(entry, out.size() + 1, "t", smooth));
  }
  return out;
}

// The table kind is fuel in every case, so the reason can only come from the source, the metadata
// and the direction of the change. An etv change falls back to "etv_monotonic" when no etv_reason
// is stored, and 30 to 29 without metadata is a retard.
TEST(SetChanges, ReasonsDeltasAndStatuses) {
  ChangeMeta step;
  step.etv_reason = "etv_step";
  CellChange stepped = cell(20, 17.5);
  stepped.meta = step;
  const struct {
    ChangeSource source;
    CellChange change;
    std::string reason;
  } cases[] = {
      {ChangeSource::fuel, cell(20, 21), "fuel_from_logs"},
      {ChangeSource::smooth, cell(20, 21), "smoothing"},
      {ChangeSource::ignition, cell(20, 21), "ignition_outlier"},
      {ChangeSource::etv, cell(15, 17.5), "etv_monotonic"},
      {ChangeSource::etv, stepped, "etv_step"},
      {ChangeSource::ignition_advance, cell(30, 29), "ignition_retard"},
  };
  for (const auto& c : cases) {
    const std::vector<ChangeOut> out = changes_of(set_of(c.source, TableKind::fuel, {c.change}));
    ASSERT_EQ(out.size(), 1u) << c.reason;
    EXPECT_EQ(out[0].reason, c.reason);
    EXPECT_EQ(out[0].table_id, "t");
  }

  // Accepted and pending changes enter and the rejected one does not, so out[1] is the third cell.
  // From 20 to 21 the delta is 1, which is 5% of the old value.
  const std::vector<ChangeOut> out =
      changes_of(set_of(ChangeSource::fuel, TableKind::fuel,
                        {cell(20, 21, ApprovalStatus::accepted),
                         cell(20, 22, ApprovalStatus::rejected), cell(0, 5)}));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].delta, 1.0);
  EXPECT_EQ(out[0].delta_pct, 5.0);
  EXPECT_EQ(out[1].delta, 5.0);
  EXPECT_FALSE(out[1].delta_pct);  // before 0: no relative change
  EXPECT_FALSE(out[1].limit);
  EXPECT_FALSE(out[1].base);
}

// Both ends of a range belong to it: 25.0 and -100.0 stay while 25.01 goes. A value outside is
// dropped, not clamped, and the change itself remains with the rest of its evidence.
TEST(SetChanges, EvidenceInsideItsRangesOnly) {
  ChangeMeta meta;
  meta.samples = 42;
  meta.afr_measured = 25.0;
  meta.afr_target = 25.01;
  meta.afr_error_pct = -100.0;
  meta.limit = ChangeLimit{"max_pct_per_pass", 8.0, "%"};
  CellChange change = cell(20, 21);
  change.meta = meta;
  const std::vector<ChangeOut> out =
      changes_of(set_of(ChangeSource::fuel, TableKind::fuel, {change}));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].samples, 42);
  EXPECT_EQ(out[0].afr_measured, 25.0);
  EXPECT_FALSE(out[0].afr_target);
  EXPECT_EQ(out[0].afr_error_pct, -100.0);
  ASSERT_TRUE(out[0].limit);
  EXPECT_EQ(out[0].limit->kind, "max_pct_per_pass");
  EXPECT_EQ(out[0].limit->unit, Unit::pct);

  // NaN lies in no range, so it has to go the same way as a number that is too large.
  meta.afr_measured = kNaN;
  meta.afr_error_pct = 100.5;
  change.meta = meta;
  const std::vector<ChangeOut> outside =
      changes_of(set_of(ChangeSource::fuel, TableKind::fuel, {change}));
  EXPECT_FALSE(outside[0].afr_measured);
  EXPECT_FALSE(outside[0].afr_error_pct);
}

// A smoothing change with no limit in its metadata can only get one from the stored run. The unit
// follows the table kind, so an ignition table turns 1.5 into degrees.
TEST(SetChanges, SmoothingWithoutItsOwnLimitTakesTheStoredRun) {
  const ApprovalSet set = set_of(ChangeSource::smooth, TableKind::ignition, {cell(30, 29)});
  EXPECT_FALSE(changes_of(set)[0].limit);
  SmoothConfig run;
  run.max_change_abs = 1.5;
  const std::vector<ChangeOut> out = changes_of(set, run);
  ASSERT_TRUE(out[0].limit);
  EXPECT_EQ(out[0].limit->kind, "max_delta");
  EXPECT_EQ(out[0].limit->value, 1.5);
  EXPECT_EQ(out[0].limit->unit, Unit::deg);
}

// Of five changes three remain. A rise without a base is dropped, and so is a rise whose source is
// "torque_rollback", though the same source may lower the value. A retard with an unknown source
// stays but loses the source.
TEST(SetChanges, AdvancesNeedABaseAndAKnownSource) {
  const auto advance = [](std::optional<double> base, std::optional<std::string> source,
                          double proposed) {
    ChangeMeta meta;
    meta.ign_base = base;
    meta.ign_source = std::move(source);
    meta.limit = ChangeLimit{"spark_ceiling", 1.0, "deg"};
    CellChange change = cell(30, proposed);
    change.meta = meta;
    return change;
  };
  const std::vector<ChangeOut> out = changes_of(
      set_of(ChangeSource::ignition_advance, TableKind::ignition,
             {advance(30, "spark_model", 30.5), advance(std::nullopt, "spark_model", 30.5),
              advance(30, "torque_rollback", 30.5), advance(30, "torque_rollback", 29.5),
              advance(30, "guess", 29.5)}));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].reason, "ignition_advance");
  // A rise reports the step limit of 0.5 in place of the stored "spark_ceiling" of 1.0; the retard
  // below keeps the stored one.
  EXPECT_EQ(out[0].limit->kind, "max_step_advance");
  EXPECT_EQ(out[0].limit->value, 0.5);
  EXPECT_EQ(out[0].base, 30.0);
  EXPECT_EQ(out[0].source, "spark_model");
  EXPECT_EQ(out[1].reason, "ignition_retard");
  EXPECT_EQ(out[1].source, "torque_rollback");
  EXPECT_EQ(out[1].limit->kind, "spark_ceiling");
  EXPECT_FALSE(out[2].source);
  EXPECT_EQ(out[2].base, 30.0);
}

using Positions = std::vector<std::size_t>;

// The key is the percentage times a million plus the absolute delta, so the delta only settles
// near ties. The first check allows a small error because 20.2 - 20 is not exact in binary.
TEST(ChangeBudget, RelativeChangesCountAMillionTimesMore) {
  // +1% of 20 (key 1,000,000.2) outranks +5 on 0 (key 5).
  EXPECT_NEAR(change_rank_key(20, 20.2), 1'000'000.2, 1e-6);
  // Nothing is relative to 0, so the key is the bare delta.
  EXPECT_EQ(change_rank_key(0, 5), 5.0);
  EXPECT_TRUE(std::isnan(change_rank_key(kNaN, 5)));
  // Position 0 has the smallest key and falls out. The result is in rising position order, not in
  // order of size.
  EXPECT_EQ(largest_positions({5.0, 1'000'000.2, 100'000.0}, 2), (Positions{1, 2}));
}

// With keys 3, 1, 2 and a budget of 2, the 1 is dropped and positions 0 and 2 remain. A budget of
// 0 keeps nothing, and one above the list length keeps the whole list.
TEST(ChangeBudget, KeepsTheLargestInListOrder) {
  const struct {
    std::vector<double> keys;
    std::size_t budget;
    Positions kept;
  } cases[] = {
      {{3, 1, 2}, 2, {0, 2}},
      {{7, 7, 7}, 2, {0, 1}},  // among equals the later ones go
      {{1, 2}, 0, {}},
      {{1, 2}, 5, {0, 1}},
      {{kNaN, 4, kNaN, 0}, 3, {0, 1, 3}},  // NaN below every number, stable among NaNs
      {{kNaN, kNaN, kNaN}, 2, {0, 1}},
      {{kNaN, 1, kNaN, 2, kNaN, 3}, 3, {1, 3, 5}},
  };
  for (const auto& c : cases) EXPECT_EQ(largest_positions(c.keys, c.budget), c.kept);
}

// The keys are NaN, about 10,000 (0.01% of 10), NaN and 0. A budget of 3 takes both numbers first,
// which leaves one place for the earlier NaN, so only the third change goes.
TEST(ChangeBudget, ANaNOldValueRanksLast) {
  const ApprovalSet set = set_of(ChangeSource::fuel, TableKind::fuel,
                                 {cell(kNaN, 5), cell(10, 10.001), cell(kNaN, 1), cell(0, 0)});
  std::vector<ChangeEntry> entries;
  list_set_changes(set, false, entries);
  keep_largest_changes(entries, 3);
  ASSERT_EQ(entries.size(), 3u);
  // Comparing addresses shows which change was kept and that the entries refer to the set's own
  // changes, not to copies.
  EXPECT_EQ(entries[0].change, &set.changes[0]);
  EXPECT_EQ(entries[1].change, &set.changes[1]);
  EXPECT_EQ(entries[2].change, &set.changes[3]);
}

}  // namespace
}  // namespace gearloom
