// The tables of the tune-session document: axis names and units, gears from
// instances, the short ids and kinds, and the whole TableRef of a slot.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/ops/tune_tables.h"

namespace gearloom {
namespace {

// Checks how a slot's table id, instance and axis texts become the names, units, ids, kind and
// gear of a TableRef. The first four tests feed rows of inputs to the small helpers and name the
// failing input in the message. The last two call describe_table, where the same results show up
// combined: "gear2" gives both the id suffix g2 and the label ending "gear 2", and "Load (IAP),
// kPa" gives the axis name IAP with unit kpa.
TEST(AxisDisplayName, NamesAnAxisAsTheDocumentDoes) {
  const struct {
    std::string text;
    std::string name;
  } cases[] = {
      {"Load (IAP), kPa", "IAP"},
      {"Throttle (TPS) %", "Throttle %"},
      {"Engine Speed (rpm)", "Engine Speed"},
      {"Load", "Load"},
      {"LOAD (TPS)", "TPS"},      // after removal "LOAD" begins with load; the text holds TPS
      {"Load, from IAP", "IAP"},  // the whole text is searched, not only the kept part
      {"Loa (IAP)", "Loa"},       // fewer than 4 characters never turn into IAP
      {"Gear Position (APS) x", "Gear Position x"},
      {"  Wheel speed  ", "Wheel speed"},
      {"An axis name well over twenty-four", "An axis name well over t"},
      {"Drosselklappenöffnungsgrad", "Drosselklappenöffnungsgr"},  // 24 scalars, not bytes
      {"", ""},
  };
  // EXPECT_EQ does not stop the loop, so one run reports every bad row.
  for (const auto& c : cases) EXPECT_EQ(axis_display_name(c.text), c.name) << c.text;
}

TEST(AxisUnit, ReadsTheUnitFromTheTextFirst) {
  const struct {
    std::string text;
    std::optional<std::string> unit;
    Unit expected;
  } cases[] = {
      {"RPM", std::nullopt, Unit::rpm},        {"rpm x 1000", "%", Unit::rpm},
      {"Load (IAP)", std::nullopt, Unit::kpa}, {"Throttle", "%", Unit::pct},
      {"Throttle", "pct", Unit::raw},          {"Load", std::nullopt, Unit::raw},
      {"Engine RPM", std::nullopt, Unit::raw},  // rpm must come first
  };
  // The "rpm x 1000" row carries the unit "%" and still gives rpm, so the text wins over the unit.
  // "%" is accepted as a unit while the word "pct" falls through to raw.
  for (const auto& c : cases) EXPECT_EQ(axis_unit(c.text, c.unit), c.expected) << c.text;
}

TEST(TableGear, ReadsGearsOneToSixFromTheInstance) {
  const struct {
    std::optional<std::string> instance;
    std::optional<std::int64_t> gear;
  } cases[] = {
      {"gear3", 3},
      {"gear+3", 3},
      {"gear6", 6},
      {"gear1", 1},
      {"gear03", 3},
      {"gear", std::nullopt},
      {"gear+", std::nullopt},
      {"gear-2", std::nullopt},
      {"gear-0", std::nullopt},
      {"gear0", std::nullopt},
      {"gear7", std::nullopt},
      {"gear3a", std::nullopt},
      {"gear 3", std::nullopt},
      {"Gear3", std::nullopt},
      {"gear+-3", std::nullopt},
      {"gear123456789012345678901234567890", std::nullopt},  // past 64 bits: no gear
      {"wet", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  // One plus sign before the digits is accepted and leading zeros are harmless, so "gear+3" and
  // "gear03" are both 3. Anything after the digits, a space or a capital G gives no gear.
  for (const auto& c : cases) {
    TableSlot slot;
    slot.instance = c.instance;
    EXPECT_EQ(table_gear(slot), c.gear) << c.instance.value_or("(none)");
  }
}

TEST(TableRefId, ShortensTableIdsAndCleansInstances) {
  const struct {
    std::string table_id;
    std::optional<std::string> instance;
    std::string id;
    std::string kind;
  } cases[] = {
      {"ignition", "gear3", "ign_g3", "ignition"},
      {"fuel_iap", "gear2 wet", "fuel_iap_g2wet", "fuel_iap"},
      {"fuel_tps", std::nullopt, "fuel_tps", "fuel_tps"},
      {"target_afr_iap", std::nullopt, "tafr_iap", "target_afr"},
      {"target_afr_tps", "gear1", "tafr_tps_g1", "target_afr"},
      {"etv", "gear1", "etv_g1", "etv"},
      {"spark", std::nullopt, "spark", "other"},
      {"spark map", std::nullopt, "spark map", "other"},  // no instance: unchanged
      {"fuel_iap", "a.b:c-d/é", "fuel_iap_a.b:c-d", "fuel_iap"},
      {"fuel_iap", std::string(60, 'x'), "fuel_iap_" + std::string(39, 'x'), "fuel_iap"},
  };
  // An instance's "gear" shrinks to "g" and characters outside the id pattern are dropped, so
  // "gear2 wet" becomes "g2wet". The long row shows the cap: "fuel_iap_" is 9 characters and 39
  // x's fill it up to 48, the longest id is_session_id accepts.
  for (const auto& c : cases) {
    EXPECT_EQ(table_ref_id(c.table_id, c.instance), c.id) << c.table_id;
    EXPECT_EQ(table_ref_kind(c.table_id), c.kind) << c.table_id;
  }
}

TEST(DescribeTable, UsesTheDefinitionsAxesOrFallsBack) {
  TableSlot slot;
  slot.table_id = "fuel_iap";
  slot.instance = "gear2";
  slot.axes = SlotAxes{{20, 40}, {1000, 2000, 3000}, "pasted"};
  TableDef def;
  def.id = "fuel_iap";
  def.kind = TableKind::fuel;
  def.name = "Fuel map (IAP)";
  def.row_axis.name = "Load (IAP), kPa";
  def.col_axis.name = "RPM";

  const TableRef ref = describe_table(slot, &def);
  EXPECT_EQ(ref.id, "fuel_iap_g2");
  EXPECT_EQ(ref.kind, "fuel_iap");
  EXPECT_EQ(ref.label, "Fuel map (IAP), gear 2");
  EXPECT_EQ(ref.unit, Unit::raw);
  EXPECT_EQ(ref.gear, 2);
  EXPECT_FALSE(ref.mode);
  EXPECT_EQ(ref.rows.name, "IAP");
  EXPECT_EQ(ref.rows.unit, Unit::kpa);
  EXPECT_EQ(ref.rows.breakpoints, (std::vector<double>{20, 40}));
  EXPECT_EQ(ref.cols.name, "RPM");
  EXPECT_EQ(ref.cols.unit, Unit::rpm);

  // Without a definition the label starts from the table id, and the rows get the plain name
  // "Load", which yields no unit but raw.
  const TableRef bare = describe_table(slot, nullptr);
  EXPECT_EQ(bare.label, "fuel_iap, gear 2");
  EXPECT_EQ(bare.rows.name, "Load");
  EXPECT_EQ(bare.rows.unit, Unit::raw);
  EXPECT_EQ(bare.cols.name, "RPM");
  EXPECT_EQ(bare.cols.unit, Unit::rpm);

  // With no axes the pasted size supplies the breakpoints: 2 rows give 0, 1 and 3 columns give 0,
  // 1, 2. The definition is still passed, which shows that its axis names are not used for index
  // axes.
  slot.axes.reset();
  slot.pasted.rows = 2;
  slot.pasted.cols = 3;
  const TableRef indexed = describe_table(slot, &def);
  EXPECT_EQ(indexed.rows.name, "Row index");
  EXPECT_EQ(indexed.rows.unit, Unit::count);
  EXPECT_EQ(indexed.rows.breakpoints, (std::vector<double>{0, 1}));
  EXPECT_EQ(indexed.cols.name, "Column index");
  EXPECT_EQ(indexed.cols.breakpoints, (std::vector<double>{0, 1, 2}));
}

TEST(DescribeTable, CutsTheLabelOnAScalarBoundary) {
  TableSlot slot;
  // The "é" is the 80th scalar but takes bytes 80 and 81, so a cut at 80 bytes would leave half a
  // character.
  slot.table_id = std::string(79, 'a') + "é" + "tail";
  const TableRef ref = describe_table(slot, nullptr);
  EXPECT_EQ(ref.label, std::string(79, 'a') + "é");
}

}  // namespace
}  // namespace gearloom
