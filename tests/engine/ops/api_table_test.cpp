// Pasting tables into slots, the checks against the profile and the learned
// shape, and the table and profile views.
#include <gtest/gtest.h>

#include "engine/tables/profile.h"
#include "tests/engine/engine_fixture.h"

namespace gearloom::testing {
namespace {

using Table = EngineTest;

// Builds the arguments with no "instance" key at all. That is not the same as an empty instance: a
// missing one names the slot with "-", an empty one leaves the last part of the name empty.
Json paste(std::string_view table_id, const std::string& text) {
  return Json{{"table_id", table_id}, {"text", text}};
}

// The instance is passed on as text even when it is empty.
Json paste(std::string_view table_id, std::string_view instance, const std::string& text) {
  return Json{{"table_id", table_id}, {"instance", instance}, {"text", text}};
}

// The id has to be one the profile defines, because the result is dereferenced. The reference is
// meant for reading expected breakpoints and notes straight from the profile, so the tests need
// not repeat them.
const TableDef& def_of(const EngineState& state, std::string_view id) {
  const TableDef* def = find_table_def(state.profile.tables, id);
  EXPECT_NE(def, nullptr);
  return *def;
}

// A set without changes is enough here: these tests ask only whether the set for a given slot is
// still there.
ApprovalSet set_for(std::string id, std::string slot) {
  ApprovalSet set;
  set.id = std::move(id);
  set.slot = std::move(slot);
  return set;
}

TEST_F(Table, RefusalsNameTheProblemAndChangeNothing) {
  // The A81 variant matters: the fuel shape is verified for it, so a wrong size is an error. Under
  // the unknown variant the same paste would be accepted with a warning.
  ASSERT_TRUE(ok("garage.set_variant", {{"variant", "A81"}}).is_object());
  struct Case {
    const char* label;
    Json args;
    std::string error;
  };
  // In the sane range row, substr(4) cuts off the four characters of the first cell and 70000
  // takes their place, so exactly one cell lies above 65535.
  const Case cases[] = {
      {"unknown table", paste("nope", bare_table(2, 2)), "Unknown table 'nope'"},
      {"no instance", paste("fuel_iap", bare_table(35, 30)),
       "IAP Fuel Map: pick which one this is (lower, upper)."},
      {"instance not listed", paste("fuel_iap", "middle", bare_table(35, 30)),
       "IAP Fuel Map: 'middle' is not one of lower, upper."},
      {"verified shape", paste("fuel_iap", "lower", bare_table(34, 30)),
       "IAP Fuel Map must be 35 x 30 but the paste is 34 x 30. Check you copied the whole "
       "table."},
      {"sane range", paste("fuel_iap", "lower", "70000" + bare_table(35, 30).substr(4)),
       "1 cells are outside 0..65535 injector time (WRT raw units) for IAP Fuel Map. Was this "
       "pasted from the Values tab?"},
      {"etv without instance", paste("etv", bare_table(18, 29)),
       "Electronic Throttle Valve - ETV: pick which one this is (neutral, gear1, gear2, gear3, "
       "gear4, gear5, gear6)."},
  };
  for (const Case& c : cases) {
    // A paste that fails the checks is still a successful command. It answers accepted false with
    // the reasons under "check", and leaves out the slot and layout because nothing was stored.
    Json reply = ok("table.paste", c.args);
    EXPECT_EQ(reply["accepted"], false) << c.label;
    EXPECT_EQ(reply["check"]["errors"], Json::array({c.error})) << c.label;
    EXPECT_FALSE(reply.contains("slot")) << c.label;
    EXPECT_FALSE(reply.contains("layout")) << c.label;
  }
  EXPECT_TRUE(state.tables.empty());
  // A refused paste must not teach its shape either, or the next correct paste could be turned
  // away as a mismatch.
  EXPECT_TRUE(state.learned_axes.empty());
}

TEST_F(Table, VariantSpecificTableWaitsForTheVariant) {
  // Instance and size are the ones this table takes; the paste is refused only because a fresh
  // engine has the variant "unknown".
  Json reply = ok("table.paste", paste("etv", "gear1", bare_table(18, 29)));
  EXPECT_EQ(reply["check"]["errors"],
            Json::array({"Electronic Throttle Valve - ETV differs by ECU part number. Enter the "
                         "ECU part number in the Garage first."}));
}

TEST_F(Table, AcceptedPasteIsStoredUnderItsSlotName) {
  Json reply = ok("table.paste", paste("fuel_iap", "upper", bare_table(35, 30)));
  EXPECT_EQ(reply["accepted"], true);
  // The slot name is built from variant, table id and instance, joined by slashes.
  EXPECT_EQ(reply["slot"], "unknown/fuel_iap/upper");
  EXPECT_EQ(reply["rows"], 35);
  EXPECT_EQ(reply["cols"], 30);
  EXPECT_EQ(reply["layout"]["line_ending"], "CrLf");
  EXPECT_EQ(reply["check"]["learned_new"], true);
  // This has to stop the test on failure, because operator[] on the next line would otherwise add
  // an empty slot.
  ASSERT_TRUE(state.tables.contains("unknown/fuel_iap/upper"));
  EXPECT_EQ(state.tables["unknown/fuel_iap/upper"].instance, "upper");
}

TEST_F(Table, InstanceOnlyCountsWhenItIsAText) {
  // The ignition table has no instance list, so any instance is accepted.
  EXPECT_EQ(
      ok("table.paste",
         Json{{"table_id", "ignition"}, {"instance", 7}, {"text", bare_table(35, 30)}})["slot"],
      "unknown/ignition/-");
  EXPECT_EQ(ok("table.paste", Json{{"table_id", "ignition"},
                                   {"instance", nullptr},
                                   {"text", bare_table(35, 30)}})["slot"],
            "unknown/ignition/-");
  EXPECT_EQ(ok("table.paste", paste("ignition", "2", bare_table(35, 30)))["slot"],
            "unknown/ignition/2");
  EXPECT_EQ(ok("table.paste", paste("ignition", "", bare_table(35, 30)))["slot"],
            "unknown/ignition/");
}

TEST_F(Table, BareIgnitionTakesProfileAxesOnlyWhereVerified) {
  ok("garage.set_variant", {{"variant", "A81"}});
  Json reply = ok("table.paste", paste("ignition", bare_table(35, 30)));
  EXPECT_EQ(reply["check"]["warnings"], Json::array());
  const TableDef& ignition = def_of(state, "ignition");
  // The axes are optional and are dereferenced directly, so this relies on the paste having filled
  // them. A bare paste has no labels; the breakpoints can only have come from the profile.
  const SlotAxes& axes = *state.tables.at("A81/ignition/-").axes;
  EXPECT_EQ(axes.row, *ignition.row_axis.breakpoints);
  EXPECT_EQ(axes.col, *ignition.col_axis.breakpoints);
  // The source text carries the profile version and the note on the column axis, so a reader of
  // the slot can see that only part of it is verified.
  EXPECT_EQ(axes.source, "profile 0.2.2 (column axis unverified: " + *ignition.col_axis.note + ")");

  // The same paste under another variant is accepted, but its axes stay empty rather than
  // borrowing breakpoints that were verified for A81.
  ok("garage.set_variant", {{"variant", "A31"}});
  Json other = ok("table.paste", paste("ignition", bare_table(35, 30)));
  EXPECT_EQ(other["accepted"], true);
  EXPECT_FALSE(state.tables.at("A31/ignition/-").axes.has_value());
}

TEST_F(Table, UnverifiedVariantLearnsTheFirstShape) {
  // The sentence that would refuse this paste under A81 comes back as a warning, and 34 x 30 is
  // learned as the slot's shape.
  Json first = ok("table.paste", paste("fuel_iap", "lower", bare_table(34, 30)));
  EXPECT_EQ(first["accepted"], true);
  EXPECT_EQ(first["check"]["warnings"],
            Json::array({"IAP Fuel Map must be 35 x 30 but the paste is 34 x 30. Check you copied "
                         "the whole table. (verified on ECU A81 only; ECU unknown may differ, so "
                         "the paste is learned instead)"}));
  // From here on the learned shape decides. 35 x 30 is refused although it is the size the profile
  // names, and the slot keeps its 34 rows.
  Json second = ok("table.paste", paste("fuel_iap", "lower", bare_table(35, 30)));
  EXPECT_EQ(second["accepted"], false);
  EXPECT_EQ(second["check"]["errors"],
            Json::array({"This slot was 34 x 30 last time; the paste is 35 x 30. Refusing a "
                         "mismatched table."}));
  EXPECT_EQ(state.tables.at("unknown/fuel_iap/lower").pasted.rows, 34u);
}

TEST_F(Table, LabeledPasteUsesItsLabelsAndMustMatchVerifiedBreakpoints) {
  ok("garage.set_variant", {{"variant", "A81"}});
  const TableDef& fuel = def_of(state, "fuel_iap");
  std::vector<double> rows = *fuel.row_axis.breakpoints;
  std::vector<double> cols = *fuel.col_axis.breakpoints;

  // Labels equal to the verified breakpoints pass, and the slot records "paste" as the source of
  // its axes instead of the profile.
  Json good = ok("table.paste", paste("fuel_iap", "lower", labeled_table(rows, cols)));
  EXPECT_EQ(good["accepted"], true);
  EXPECT_EQ(good["check"]["warnings"],
            Json::array({"Paste included axis labels. This layout has not been confirmed from WRT "
                         "yet."}));
  EXPECT_EQ(state.tables.at("A81/fuel_iap/lower").axes->source, "paste");

  // The axis comparison has a tolerance: a label off by 5e-7 is accepted, one off by 2e-6 is not.
  // The accepted one goes to "upper", so it does not alter what "lower" has learned.
  std::vector<double> near = cols;
  near[1] += 5e-7;
  EXPECT_EQ(ok("table.paste", paste("fuel_iap", "upper", labeled_table(rows, near)))["accepted"],
            true);
  std::vector<double> off = cols;
  off[1] += 2e-6;
  // "lower" already learned its axes from the good paste, so the one shifted label fails twice:
  // against the profile and against the learned axis.
  Json bad = ok("table.paste", paste("fuel_iap", "lower", labeled_table(rows, off)));
  EXPECT_EQ(bad["check"]["errors"],
            Json::array({"IAP Fuel Map column axis does not match the A81 profile (IAP).",
                         "The column axis differs from the table learned for ECU A81. Wrong ECU "
                         "part number or wrong table?"}));
}

TEST_F(Table, RepasteReplacesTheSlotAndDropsItsApprovals) {
  ok("table.paste", paste("ignition", bare_table(35, 30, "10.0")));
  const std::string slot = "unknown/ignition/-";
  // Edited values and two approval sets are put in place by hand. Only the first set belongs to
  // the slot that is pasted again; the second shows that sets of other slots are left alone.
  state.tables.at(slot).edited = Rows(35, Row(30, 11.0));
  state.approvals.emplace("ign-1", set_for("ign-1", slot));
  state.approvals.emplace("fuel-2", set_for("fuel-2", "unknown/fuel_iap/lower"));

  // A refused paste changes nothing.
  EXPECT_EQ(ok("table.paste", paste("ignition", bare_table(34, 30)))["accepted"], false);
  EXPECT_TRUE(state.tables.at(slot).edited.has_value());
  EXPECT_EQ(state.approvals.size(), 2u);

  // The size is unchanged, so the paste passes the learned shape and teaches nothing new. The
  // edits belonged to the old values and are dropped, which is why the view shows approved as null
  // again.
  Json again = ok("table.paste", paste("ignition", bare_table(35, 30, "20.0")));
  EXPECT_EQ(again["check"]["learned_new"], false);
  EXPECT_FALSE(state.tables.at(slot).edited.has_value());
  EXPECT_EQ(ok("table.get", {{"slot", slot}})["approved"], nullptr);
  ASSERT_EQ(state.approvals.size(), 1u);
  EXPECT_TRUE(state.approvals.contains("fuel-2"));
  // The pinned base stays that of the first paste.
  EXPECT_EQ(state.ignition_base.at(slot)[0][0], 10.0);
  // The slot itself has moved on to 20.0, so its pasted values and the pinned base now differ.
  EXPECT_EQ(state.tables.at(slot).pasted.values[0][0], 20.0);
}

TEST_F(Table, FuelPasteStoresNoIgnitionBase) {
  ok("table.paste", paste("fuel_tps", "lower", bare_table(35, 30)));
  // Only ignition tables pin a base; the fuel paste leaves the map empty.
  EXPECT_TRUE(state.ignition_base.empty());
}

TEST_F(Table, PasteThatDoesNotParseAnswersTheParserMessage) {
  // Rows and columns in the message count from 1: the x is the second cell of the second line.
  // Text that cannot be parsed is a command error, unlike a readable table that fails the checks.
  EXPECT_EQ(error("table.paste", paste("ignition", "1\t2\r\n3\tx\r\n")),
            "'x' is not a number (row 2, column 2)");
  EXPECT_EQ(error("table.paste", {{"text", "1"}}),
            "bad 'table_id': invalid type: null, expected a string");
  EXPECT_EQ(error("table.paste", {{"table_id", "ignition"}, {"text", 5}}),
            "bad 'text': invalid type: integer `5`, expected a string");
  EXPECT_TRUE(state.tables.empty());
}

TEST_F(Table, TableViewShowsValuesAxesDecimalsAndDefinition) {
  // The cells are written without decimals, so the paste's own count is 0 and the larger count of
  // the profile, 1, is shown.
  ok("table.paste", paste("ignition", bare_table(35, 30, "10")));
  Json view = ok("table.get", {{"slot", "unknown/ignition/-"}});
  EXPECT_EQ(view["slot"], "unknown/ignition/-");
  EXPECT_EQ(view["table_id"], "ignition");
  EXPECT_EQ(view["decimals"], 1);  // the profile's, above the paste's 0
  EXPECT_EQ(view["layout"], "Bare");
  EXPECT_EQ(view["axes"], nullptr);
  EXPECT_EQ(view["approved"], nullptr);
  EXPECT_EQ(view["def"]["id"], "ignition");
  EXPECT_EQ(view["values"].size(), 35u);

  // JSON has no number for NaN, so the cell has to appear as null.
  state.tables.at("unknown/ignition/-").pasted.values[0][0] = std::nan("");
  // The view shows both sets of numbers side by side: "values" stays with the paste, "approved"
  // holds the edited copy.
  state.tables.at("unknown/ignition/-").edited = Rows(35, Row(30, 11.0));
  Json edited = ok("table.get", {{"slot", "unknown/ignition/-"}});
  EXPECT_EQ(edited["values"][0][0], nullptr);
  EXPECT_EQ(edited["approved"].size(), 35u);
  EXPECT_EQ(edited["approved"][34][29], 11.0);
}

TEST_F(Table, TableViewOfATableTheProfileDoesNotDefine) {
  // The slot is put into the state by hand because table.paste refuses a table id the profile does
  // not know. The view must cope with it all the same: the definition is null and the decimals are
  // the paste's own 2.
  TableSlot slot;
  slot.table_id = "torque";
  slot.pasted.layout.decimals = 2;
  slot.pasted.values = {{1.25}};
  state.tables.emplace("unknown/torque/-", slot);
  Json view = ok("table.get", {{"slot", "unknown/torque/-"}});
  EXPECT_EQ(view["def"], nullptr);
  EXPECT_EQ(view["decimals"], 2);
}

TEST_F(Table, SlotsKeepTheirNamesWhenTheVariantChanges) {
  ok("table.paste", paste("ignition", bare_table(35, 30)));
  // A slot keeps the name it got when it was pasted. Changing the variant renames nothing, so the
  // old slot is not found under A81, and lookups are exact in letter case.
  ok("garage.set_variant", {{"variant", "A81"}});
  EXPECT_EQ(error("table.get", {{"slot", "A81/ignition/-"}}), "No table pasted for A81/ignition/-");
  EXPECT_EQ(error("table.get", {{"slot", "UNKNOWN/ignition/-"}}),
            "No table pasted for UNKNOWN/ignition/-");
  // Pasting again under the new variant adds a second slot beside the first instead of replacing
  // it.
  ok("table.paste", paste("ignition", bare_table(35, 30)));
  EXPECT_TRUE(state.tables.contains("A81/ignition/-"));
  EXPECT_TRUE(state.tables.contains("unknown/ignition/-"));
}

TEST_F(Table, SetAxesTypedByTheRider) {
  // 3 x 2 is not the profile's size, but the unknown variant lets it through, which keeps the axes
  // short enough to type out.
  ok("table.paste", {{"table_id", "fuel_iap"}, {"instance", "lower"}, {"text", bare_table(3, 2)}});
  const std::string slot = "unknown/fuel_iap/lower";
  state.tables.at(slot).edited = Rows(3, Row(2, 13.0));
  state.approvals.emplace("fuel-1", set_for("fuel-1", slot));
  struct Case {
    const char* row;
    const char* col;
    const char* error;
  };
  // A semicolon does not separate values, and "inf" is not taken as a number. An empty text is
  // read as 0 values, so it fails on the count instead. Equal neighbours break the strict order
  // just as falling ones do, and the column is checked like the row.
  const Case cases[] = {
      {"800;900;1000", "1 2", "Axis must be numbers separated by tabs, commas or new lines"},
      {"800 900", "1 2", "Axes must be 3 row values and 2 column values (got 2 and 2)"},
      {"", "1 2", "Axes must be 3 row values and 2 column values (got 0 and 2)"},
      {"800 800 900", "1 2", "Axis values must be strictly increasing"},
      {"800 900 1000", "2 1", "Axis values must be strictly increasing"},
      {"800 900 inf", "1 2", "Axis must be numbers separated by tabs, commas or new lines"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error("table.set_axes", {{"slot", slot}, {"row", c.row}, {"col", c.col}}), c.error)
        << c.row;
  }
  EXPECT_EQ(error("table.set_axes", {{"slot", "nope"}, {"row", "1"}, {"col", "1"}}),
            "No such table");
  EXPECT_EQ(error("table.set_axes", {{"slot", slot}, {"row", "1"}}),
            "bad 'col': invalid type: null, expected a string");
  EXPECT_FALSE(state.tables.at(slot).axes.has_value());

  // Spaces, commas, tabs and line ends may be mixed, and a separator at the end adds no value.
  // Exponents are read, so 2e1 is 20.
  EXPECT_EQ(ok("table.set_axes", {{"slot", slot}, {"row", "500 1000,1500\n"}, {"col", "1.5\t2e1"}}),
            Json({{"ok", true}}));
  const SlotAxes& axes = *state.tables.at(slot).axes;
  EXPECT_EQ(axes.row, (std::vector<double>{500, 1000, 1500}));
  EXPECT_EQ(axes.col, (std::vector<double>{1.5, 20}));
  EXPECT_EQ(axes.source, "user");
  // Axes only label the cells, so typing them keeps the edited values and the approvals, whereas
  // pasting the table again drops both.
  EXPECT_TRUE(state.tables.at(slot).edited.has_value());
  EXPECT_TRUE(state.approvals.contains("fuel-1"));
  // A second call replaces the axes, and a given source is stored in place of the default "user".
  ok("table.set_axes", {{"slot", slot}, {"row", "1 2 3"}, {"col", "1 2"}, {"source", "typed"}});
  EXPECT_EQ(state.tables.at(slot).axes->source, "typed");
}

TEST_F(Table, ProfileViewIsTheWholeProfile) {
  Json profile = ok("profile.get", Json::array());
  EXPECT_EQ(profile["profile_id"], "sc82");
  EXPECT_EQ(profile["profile_version"], "0.2.2");
  // These two keys have to be present even when they hold null, because the table is const here
  // and operator[] cannot add a missing key.
  for (const Json& table : profile["tables"]) {
    bool etv = table["id"] == "etv";
    EXPECT_EQ(table["grip_axis"].is_null(), !etv) << table["id"];
    EXPECT_EQ(table["instances"].is_null(), !etv) << table["id"];
  }
  // A missing wrt_name is handled the other way: the key is left out and not written as null.
  EXPECT_FALSE(profile["tables"][2].contains("wrt_name"));
  EXPECT_FALSE(profile["tables"][3].contains("wrt_name"));
}

}  // namespace
}  // namespace gearloom::testing
