// The JSON form of approval sets and the removal of a slot's sets.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/approval.h"

namespace gearloom {
namespace {

// Pins the JSON text of approval sets and change metadata, a few enum names, and the removal of a
// slot's sets from a map keyed by set id. The sample set built here has one change and serves both
// the first JSON test and the removal test. Whole texts are compared, so member order and number
// layout count as much as the values.
ApprovalSet one_change_set() {
  CellChange change;
  change.row = 2;
  change.col = 3;
  change.old = 100.0;
  change.proposed = 104.0;
  change.source = ChangeSource::fuel;
  change.reason = "+4.0% from 25 samples";
  return ApprovalSet{"fuel-1", "unknown/fuel_iap/lower", TableKind::fuel,
                     0,        ChangeSource::fuel,       {change}};
}

TEST(Approval, SetWithoutMetaWritesMetaNull) {
  // The sample never sets a status or metadata, so "pending" and the null meta come from the
  // defaults.
  EXPECT_EQ(write_json(approval_set_to_json(one_change_set())),
            R"({"changes":[{"col":3,"meta":null,"old":100.0,"proposed":104.0,)"
            R"("reason":"+4.0% from 25 samples","row":2,"source":"fuel","status":"pending"}],)"
            R"("decimals":0,"id":"fuel-1","kind":"fuel","slot":"unknown/fuel_iap/lower",)"
            R"("source":"fuel"})");
}

TEST(Approval, MetaWritesNullsAndLeavesOutIgnitionMembers) {
  ChangeMeta meta;
  meta.samples = 25;
  meta.afr_measured = 13.62;
  // The limit becomes an array of name, value and unit, and its NaN value turns into null because
  // JSON has no NaN.
  meta.limit = ChangeLimit{"max_pct_per_pass", std::nan(""), "pct"};
  EXPECT_EQ(write_json(change_meta_to_json(meta)),
            R"({"afr_error_pct":null,"afr_measured":13.62,"afr_target":null,"etv_reason":null,)"
            R"("limit":["max_pct_per_pass",null,"pct"],"samples":25})");
  // The text above has no ign_ members at all, not even as null; they appear once they are set.
  meta.ign_source = "advance";
  meta.ign_base = 31.5;
  Json with_ignition = change_meta_to_json(meta);
  EXPECT_EQ(with_ignition["ign_source"], "advance");
  EXPECT_EQ(with_ignition["ign_base"], 31.5);
}

TEST(Approval, StatusAndSourceNames) {
  EXPECT_STREQ(approval_status_name(ApprovalStatus::rejected), "rejected");
  EXPECT_STREQ(change_source_name(ChangeSource::ignition_advance), "ignition_advance");
  EXPECT_STREQ(change_source_name(ChangeSource::afr_target), "afr_target");
}

TEST(Approval, DropTableApprovalsKeepsOtherSlots) {
  std::map<std::string, ApprovalSet> approvals;
  ApprovalSet a = one_change_set();
  ApprovalSet b = one_change_set();
  b.id = "fuel-2";
  b.slot = "unknown/fuel_iap/upper";
  ApprovalSet c = one_change_set();
  // c has its own id but keeps the slot of a, so one call must remove two sets and leave b.
  c.id = "smooth-3";
  approvals.emplace(a.id, a);
  approvals.emplace(b.id, b);
  approvals.emplace(c.id, c);
  drop_table_approvals(approvals, "unknown/fuel_iap/lower");
  ASSERT_EQ(approvals.size(), 1u);
  EXPECT_TRUE(approvals.contains("fuel-2"));
}

}  // namespace
}  // namespace gearloom
