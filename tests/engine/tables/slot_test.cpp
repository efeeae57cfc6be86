// Slot lookup, snapshots and the values an analysis reads.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/tables/slot.h"

namespace gearloom {
namespace {

// The column count comes from the first row alone, so callers pass rows of equal length. An empty
// table gets 0 columns without reading values[0].
TableSlot slot_with(Rows values) {
  TableSlot slot;
  slot.table_id = "ignition";
  slot.pasted.values = std::move(values);
  // The sizes are read from the slot because `values` has been moved from.
  slot.pasted.rows = slot.pasted.values.size();
  slot.pasted.cols = slot.pasted.values.empty() ? 0 : slot.pasted.values[0].size();
  return slot;
}

TEST(Slot, NameUsesADashWithoutInstance) {
  EXPECT_EQ(make_slot_name("unknown", "ignition", std::nullopt), "unknown/ignition/-");
  EXPECT_EQ(make_slot_name("A81", "fuel_iap", std::string("lower")), "A81/fuel_iap/lower");
}

TEST(Slot, LookupIsExact) {
  TableMap tables;
  tables.emplace("unknown/ignition/-", slot_with({{1.0}}));
  EXPECT_TRUE(find_table_slot(tables, "unknown/ignition/-").ok());
  // The key differs from the stored one only in its capital U, and the error repeats the key as
  // asked.
  EXPECT_EQ(find_table_slot(tables, "Unknown/ignition/-").error(),
            "No table pasted for Unknown/ignition/-");
}

TEST(Slot, SnapshotIsIndependentAndCarriesEdits) {
  TableSlot slot = slot_with({{1.0, std::nan("")}});
  TableSlot plain = snapshot_slot_table(slot);
  EXPECT_FALSE(plain.axes.has_value());
  EXPECT_FALSE(plain.edited.has_value());
  // NaN never equals itself, so comparing whole rows would fail here.
  EXPECT_TRUE(std::isnan(current_table_values(plain)[0][1]));

  slot.edited = Rows{{2.0, 3.0}};
  // Taken before both layers change to 9.0, so a copy sharing either would show it.
  TableSlot copy = snapshot_slot_table(slot);
  (*slot.edited)[0][0] = 9.0;
  slot.pasted.values[0][0] = 9.0;
  // The pasted row still holds 1.0 and NaN, so 2.0 and 3.0 show that edits take precedence.
  EXPECT_EQ(current_table_values(copy), (Rows{{2.0, 3.0}}));
  EXPECT_EQ(copy.pasted.values[0][0], 1.0);
}

}  // namespace
}  // namespace gearloom
