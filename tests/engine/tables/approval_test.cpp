// The JSON form of approval sets and the removal of a slot's sets.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/tables/approval.h"

namespace gearloom {
namespace {

// Status and meta are left unset, so the tests also show their defaults: pending and no meta.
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

// A missing meta is written as null and not left out, unlike the ignition members inside a meta.
// Changes and set each carry their own source.
TEST(Approval, SetWithoutMetaWritesMetaNull) {
  EXPECT_EQ(write_json(approval_set_to_json(one_change_set())),
            R"({"changes":[{"col":3,"meta":null,"old":100.0,"proposed":104.0,)"
            R"("reason":"+4.0% from 25 samples","row":2,"source":"fuel","status":"pending"}],)"
            R"("decimals":0,"id":"fuel-1","kind":"fuel","slot":"unknown/fuel_iap/lower",)"
            R"("source":"fuel"})");
}

// A meta has two rules for unset members: the AFR, limit and etv ones are written as null, the two
// ignition ones are left out until they are set.
TEST(Approval, MetaWritesNullsAndLeavesOutIgnitionMembers) {
  ChangeMeta meta;
  meta.samples = 25;
  meta.afr_measured = 13.62;
  // The limit becomes a three-element array, and its NaN turns into null without shortening the
  // array.
  meta.limit = ChangeLimit{"max_pct_per_pass", std::nan(""), "pct"};
  EXPECT_EQ(write_json(change_meta_to_json(meta)),
            R"({"afr_error_pct":null,"afr_measured":13.62,"afr_target":null,"etv_reason":null,)"
            R"("limit":["max_pct_per_pass",null,"pct"],"samples":25})");
  meta.ign_source = "advance";
  meta.ign_base = 31.5;
  Json with_ignition = change_meta_to_json(meta);
  EXPECT_EQ(with_ignition["ign_source"], "advance");
  EXPECT_EQ(with_ignition["ign_base"], 31.5);
}

TEST(Approval, StatusAndSourceNames) {
  // The names come back as C strings, so the text has to be compared; a plain equality would
  // compare pointers.
  EXPECT_STREQ(approval_status_name(ApprovalStatus::rejected), "rejected");
  EXPECT_STREQ(change_source_name(ChangeSource::ignition_advance), "ignition_advance");
  EXPECT_STREQ(change_source_name(ChangeSource::afr_target), "afr_target");
}

// The sets are keyed by id but removed by slot. The first and third share a slot under different
// ids, and both must go.
TEST(Approval, DropTableApprovalsKeepsOtherSlots) {
  std::map<std::string, ApprovalSet> approvals;
  ApprovalSet a = one_change_set();
  ApprovalSet b = one_change_set();
  b.id = "fuel-2";
  b.slot = "unknown/fuel_iap/upper";
  ApprovalSet c = one_change_set();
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

namespace gearloom {
namespace {

// Stands in for the callback that gives a reason per cell; the fixed text shows that its result
// reaches the change.
std::string no_reason(std::size_t, std::size_t) { return "why"; }

// Rounding goes toward the old value, so a change never grows by it: 10 to 10.37 becomes 10.3, 10
// to 9.86 becomes 9.9, and 80 to 81.6 without decimals becomes 81. If nothing is left after
// rounding, as with 80 to 80.7, no change is made. A NaN on either side makes none either. The
// double nearest 1.15 lies just below it, yet two decimals must keep 1.15 and not drop to 1.14.
TEST(PendingChanges, RoundTowardTheOldValueAndSkipTinyChanges) {
  struct Case {
    double old;
    double proposed;
    std::uint64_t decimals;
    // Empty when the cell must give no change.
    std::optional<double> change;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {10.0, 10.37, 1, 10.3},      {10.0, 10.04, 1, std::nullopt}, {10.0, 9.96, 1, std::nullopt},
      {10.0, 9.86, 1, 9.9},        {80.0, 81.6, 0, 81.0},          {80.0, 80.7, 0, std::nullopt},
      {1.0, 1.15, 2, 1.15},        {nan, 5.0, 1, std::nullopt},    {5.0, nan, 1, std::nullopt},
      {5.0, 5.0, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    ApprovalSet set =
        build_pending_changes("fuel-1", "s", TableKind::fuel, c.decimals, ChangeSource::fuel,
                              {{c.old}}, {{c.proposed}}, no_reason);
    if (!c.change) {
      EXPECT_TRUE(set.changes.empty()) << c.old << " -> " << c.proposed;
      // There is no change to look at, so the checks on the first one are skipped.
      continue;
    }
    ASSERT_EQ(set.changes.size(), 1u) << c.old << " -> " << c.proposed;
    // Allows a few units in the last place, since scaling by a power of ten and back need not land
    // on the exact literal.
    EXPECT_DOUBLE_EQ(set.changes[0].proposed, *c.change);
    EXPECT_EQ(set.changes[0].reason, "why");
    EXPECT_EQ(set.changes[0].status, ApprovalStatus::pending);
    EXPECT_FALSE(set.changes[0].meta.has_value());
  }
}

// Of the four cells, (0,1) keeps its value and is skipped, so the list holds (0,0), (1,0) and
// (1,1) in that order.
TEST(PendingChanges, ChangesAreRowMajorAndMetaIsRefreshed) {
  ApprovalSet set = build_pending_changes("smooth-2", "s", TableKind::fuel, 0, ChangeSource::smooth,
                                          {{1, 1}, {1, 1}}, {{2, 1}, {3, 4}}, no_reason);
  ASSERT_EQ(set.changes.size(), 3u);
  EXPECT_EQ(set.changes[1].row, 1u);
  EXPECT_EQ(set.changes[1].col, 0u);
  // The callback gets the row and col of each change, and r * 10 + c makes its answer tell the
  // cell: the third change, at (1,1), must hold 11.
  refresh_change_meta(set, [](std::size_t r, std::size_t c) {
    ChangeMeta meta;
    meta.samples = r * 10 + c;
    return meta;
  });
  EXPECT_EQ(set.changes[2].meta->samples, 11u);
}

// A status may come as a bare name or as an object with that name as its one member and null as
// its value. Names are case-sensitive, and the error texts are compared in full.
TEST(ApprovalStatusArgument, NamesOrOneMemberObjects) {
  struct Case {
    const char* json;
    std::optional<ApprovalStatus> status;
    // Read only when status is empty.
    const char* error;
  };
  const Case cases[] = {
      {R"("accepted")", ApprovalStatus::accepted, ""},
      {R"({"rejected": null})", ApprovalStatus::rejected, ""},
      {R"("Accepted")", std::nullopt,
       "unknown variant `Accepted`, expected one of `pending`, `accepted`, `rejected`"},
      {R"({"accepted": 1})", std::nullopt, "invalid type: integer `1`, expected unit"},
      {R"(5)", std::nullopt, "invalid type: integer `5`, expected enum ApprovalStatus"},
      {R"(null)", std::nullopt, "invalid type: null, expected enum ApprovalStatus"},
  };
  for (const Case& c : cases) {
    Json value = Json::parse(c.json);
    Result<ApprovalStatus> status = read_approval_status(&value);
    if (c.status) {
      ASSERT_TRUE(status.ok()) << c.json;
      EXPECT_EQ(status.value(), *c.status);
    } else {
      ASSERT_FALSE(status.ok()) << c.json;
      EXPECT_EQ(status.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace gearloom
