// Tests of the built-in ECU profile: the embedded document's data, the
// reading rules on small hand-made documents, table lookup and the JSON form.
#include "engine/tables/profile.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace gearloom {
namespace {

// ---- Helpers -------------------------------------------------------------------

const EcuProfile& embedded() {
  // Parsed once, on the first call, and kept until the program ends, so references and table
  // pointers taken from it stay valid across tests. If the parse throws, nothing is stored and the
  // next call tries again.
  static const EcuProfile profile = parse_embedded_profile();
  return profile;
}

// A missing id fails the test yet still returns a real table, the first one, so the caller's
// expression can finish. Failures that follow then describe the wrong table.
const TableDef& embedded_table(std::string_view id) {
  const TableDef* def = find_table_def(embedded().tables, id);
  if (def == nullptr) ADD_FAILURE() << "no table " << id;
  return def ? *def : embedded().tables.front();
}

// The smallest readable document: one variant, one table with only its
// required keys.
const std::string kMinimalDocument = R"({
  "schema": 1, "profile_id": "t", "profile_version": "0", "platform": "p", "note": "n",
  "ecu_variants": [{"id": "unknown", "label": "l", "part_numbers": [], "verified": false}],
  "tables": [{"id": "x", "kind": "fuel", "name": "X",
              "row_axis": {"name": "RPM", "verified": true},
              "col_axis": {"name": "IAP", "verified": true},
              "value": {}, "variant_specific": false}]})";

// kMinimalDocument with the first occurrence of `from` replaced by `to`.
std::string minimal_with(std::string_view from, std::string_view to) {
  // Only the first occurrence changes, so a pattern must be long enough to hit the intended place:
  // "verified" alone would hit the variant before either axis.
  std::string text = kMinimalDocument;
  const auto at = text.find(from);
  // Catches a pattern that no longer matches after an edit of the minimal document; without this
  // the unchanged, readable document would be tested.
  if (at == std::string::npos) {
    ADD_FAILURE() << "not in the minimal document: " << from;
    return text;
  }
  return text.replace(at, from.size(), to);
}

// Returns an empty profile after a failure, so callers must ASSERT on the number of tables before
// they index into it.
EcuProfile parse_profile_ok(const std::string& text) {
  auto result = parse_profile_text(text);
  if (!result) {
    ADD_FAILURE() << result.error();
    return {};
  }
  return std::move(result).value();
}

// ---- The embedded document --------------------------------------------------------

TEST(EmbeddedProfile, ReadsTheTopLevelAndTheVariantsInOrder) {
  EXPECT_NO_THROW(parse_embedded_profile());
  const EcuProfile& profile = embedded();
  EXPECT_EQ(profile.schema, 1u);
  EXPECT_EQ(profile.profile_id, "sc82");
  EXPECT_EQ(profile.profile_version, "0.2.2");
  EXPECT_EQ(profile.platform,
            "Honda CBR1000RR-R / CBR1000RR-R SP (SC82), WRT model year range 2020-2023");

  // The order counts as well as the content: the JSON test further down takes the first variant to
  // be the unknown one.
  ASSERT_EQ(profile.ecu_variants.size(), 3u);
  const EcuVariant& unknown = profile.ecu_variants[0];
  const EcuVariant& a81 = profile.ecu_variants[1];
  const EcuVariant& a31 = profile.ecu_variants[2];
  EXPECT_EQ(unknown.id, "unknown");
  EXPECT_EQ(unknown.label, "ECU part number not entered yet");
  EXPECT_TRUE(unknown.part_numbers.empty());
  EXPECT_FALSE(unknown.verified);
  EXPECT_FALSE(unknown.source.has_value());
  EXPECT_EQ(a81.id, "A81");
  EXPECT_EQ(a81.part_numbers, std::vector<std::string>{"38770-MKR-A81"});
  EXPECT_TRUE(a81.verified);
  EXPECT_TRUE(a81.source.has_value());
  EXPECT_EQ(a31.id, "A31");
  EXPECT_EQ(a31.label, "ECU ending A31 (owners report different ETV steps vs A81)");
  EXPECT_TRUE(a31.part_numbers.empty());
  EXPECT_FALSE(a31.verified);
}

TEST(EmbeddedProfile, HoldsTheSixTablesWithTheirShapesAndValueRules) {
  // One entry per table in document order, since the loop pairs both lists by index. Strings are
  // plain pointers so that nullptr can stand for a key the document leaves out.
  struct Expected {
    const char* id;
    TableKind kind;
    const char* name;
    const char* wrt_name;  // nullptr: none
    std::uint64_t rows, cols;
    const char* col_name;
    const char* col_unit;
    const char* value_unit;
    std::uint64_t decimals;
    double sane_min, sane_max;
    bool variant_specific;
  };
  const Expected expected[] = {
      {"fuel_iap", TableKind::fuel, "IAP Fuel Map", "Fuel Maps > IAP", 35, 30, "IAP", "kPa",
       "injector time (WRT raw units)", 0, 0.0, 65535.0, false},
      {"fuel_tps", TableKind::fuel, "TPS Fuel Map", "Fuel Maps > TPS", 35, 30,
       "TPS (ETV % on ride-by-wire)", "%", "injector time (WRT raw units)", 0, 0.0, 65535.0, false},
      {"target_afr_iap", TableKind::target_afr, "Target AFR (IAP)", nullptr, 35, 30, "IAP", "kPa",
       "AFR", 1, 10.0, 17.0, false},
      {"target_afr_tps", TableKind::target_afr, "Target AFR (TPS)", nullptr, 35, 30, "TPS", "%",
       "AFR", 1, 10.0, 17.0, false},
      {"ignition", TableKind::ignition, "Ignition Map", "Ignition Maps", 35, 30,
       "TPS (ETV % on ride-by-wire)", "%", "deg BTDC", 1, -20.0, 70.0, false},
      {"etv", TableKind::etv, "Electronic Throttle Valve - ETV",
       "Other Maps > Electronic Throttle Valve - ETV", 18, 29, "Hand throttle (TPS)", "%", "%", 1,
       0.0, 100.0, true},
  };
  const auto& tables = embedded().tables;
  // Must stop the test on a mismatch, because a longer table list would run past the end of
  // expected.
  ASSERT_EQ(tables.size(), std::size(expected));
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const TableDef& def = tables[i];
    const Expected& want = expected[i];
    SCOPED_TRACE(want.id);
    EXPECT_EQ(def.id, want.id);
    EXPECT_EQ(def.kind, want.kind);
    EXPECT_EQ(def.name, want.name);
    // A null pointer has to become an empty optional here; building a std::string from it would be
    // undefined behaviour.
    EXPECT_EQ(def.wrt_name,
              want.wrt_name ? std::optional<std::string>(want.wrt_name) : std::nullopt);
    ASSERT_TRUE(def.shape.has_value());
    EXPECT_EQ(def.shape->rows, want.rows);
    EXPECT_EQ(def.shape->cols, want.cols);
    EXPECT_TRUE(def.shape->verified);
    EXPECT_TRUE(def.shape->source.has_value());
    EXPECT_EQ(def.row_axis.name, "RPM");
    EXPECT_EQ(def.row_axis.unit, "rpm");
    EXPECT_EQ(def.col_axis.name, want.col_name);
    EXPECT_EQ(def.col_axis.unit, want.col_unit);
    EXPECT_EQ(def.value.unit, want.value_unit);
    // Comparing an optional with a plain value fails when the optional is empty, so these lines
    // check presence as well as content.
    EXPECT_EQ(def.value.decimals, want.decimals);
    EXPECT_EQ(def.value.sane_min, want.sane_min);
    EXPECT_EQ(def.value.sane_max, want.sane_max);
    EXPECT_EQ(def.variant_specific, want.variant_specific);
    EXPECT_EQ(def.verified_for, std::vector<std::string>{"A81"});
    EXPECT_FALSE(def.axes_from.has_value());
    EXPECT_TRUE(def.note.has_value());
  }
}

// The shape and the breakpoint lists are stored separately in the document and can drift apart: a
// table of 18 rows and 29 columns needs 18 row breakpoints and 29 column breakpoints.
TEST(EmbeddedProfile, AxesHaveOneIncreasingBreakpointPerRowAndColumn) {
  for (const TableDef& def : embedded().tables) {
    SCOPED_TRACE(def.id);
    ASSERT_TRUE(def.shape && def.row_axis.breakpoints && def.col_axis.breakpoints);
    const std::vector<double>* lists[] = {&*def.row_axis.breakpoints, &*def.col_axis.breakpoints};
    EXPECT_EQ(lists[0]->size(), def.shape->rows);
    EXPECT_EQ(lists[1]->size(), def.shape->cols);
    for (const auto* list : lists) {
      // Starts at 1 to compare each entry with the one before it. The comparison is strict, so a
      // breakpoint listed twice fails too, and the index is printed to show where.
      for (std::size_t i = 1; i < list->size(); ++i) EXPECT_LT((*list)[i - 1], (*list)[i]) << i;
    }
  }
}

TEST(EmbeddedProfile, BreakpointListsAreTranscribedExactly) {
  // The lists are compared as doubles without tolerance. That works because the compiler and a
  // correctly rounding parser turn the same decimal, such as 51.2, into the same double; a value
  // off by a single digit fails.
  const std::vector<double> iap = {0.0,  1.2,  7.5,  13.7, 20.0, 26.2,  32.4,  38.7,  44.9,  47.4,
                                   51.2, 54.1, 57.4, 60.3, 63.7, 66.6,  69.9,  72.4,  75.7,  78.2,
                                   82.0, 84.0, 88.2, 94.4, 96.3, 100.3, 100.7, 100.9, 101.1, 101.3};
  const std::vector<double> ignition_tps = {
      1.0,  1.2,  1.5,  1.8,  2.3,  3.7,  4.8,  6.0,  7.2,  9.7,  12.0, 15.0, 18.0, 21.0, 24.0,
      27.0, 30.1, 33.1, 36.1, 41.9, 48.1, 60.1, 72.0, 84.2, 90.0, 98.5, 98.7, 98.8, 99.0, 99.1};
  const std::vector<double> etv_rpm = {1000, 1400, 1600, 2000, 3000,  4000,  4820,  5550,  6000,
                                       6700, 7000, 8000, 9000, 10000, 11000, 12000, 12100, 13000};
  EXPECT_EQ(embedded_table("fuel_iap").col_axis.breakpoints, iap);
  EXPECT_EQ(embedded_table("target_afr_iap").col_axis.breakpoints, iap);
  EXPECT_EQ(embedded_table("ignition").col_axis.breakpoints, ignition_tps);
  EXPECT_EQ(embedded_table("etv").row_axis.breakpoints, etv_rpm);

  // The ten irregular speeds are listed and the rest follow in steps of 500 from 3000 to 15000,
  // which adds 25 and makes 35. Both the start and the step are whole numbers, so the sum stays
  // exact and the loop does reach 15000.
  std::vector<double> rpm = {800, 1100, 1200, 1300, 1400, 1600, 1800, 2000, 2200, 2500};
  for (double step = 3000; step <= 15000; step += 500) rpm.push_back(step);
  ASSERT_EQ(rpm.size(), 35u);
  EXPECT_EQ(embedded_table("fuel_iap").row_axis.breakpoints, rpm);
  // The etv table is left out because its rows use the shorter list of 18 speeds checked above.
  for (const char* id : {"fuel_tps", "target_afr_iap", "target_afr_tps", "ignition"}) {
    EXPECT_EQ(embedded_table(id).row_axis.breakpoints, rpm) << id;
  }
  // The fuel TPS list is shared by the TPS tables and differs from the ignition list.
  EXPECT_EQ(embedded_table("target_afr_tps").col_axis.breakpoints,
            embedded_table("fuel_tps").col_axis.breakpoints);
  // The two column lists have the same length, so a list copied into the wrong table would pass
  // the size checks; this comparison catches it.
  EXPECT_NE(embedded_table("fuel_tps").col_axis.breakpoints, ignition_tps);
}

TEST(EmbeddedProfile, OnlyTheIgnitionColumnAxisIsUnverifiedAndItCarriesDisplayTexts) {
  for (const TableDef& def : embedded().tables) {
    EXPECT_TRUE(def.row_axis.verified) << def.id;
    EXPECT_EQ(def.col_axis.verified, def.id != "ignition") << def.id;
  }
  const AxisDef& axis = embedded_table("ignition").col_axis;
  ASSERT_TRUE(axis.display && axis.breakpoints && axis.note);
  // Display texts pair with breakpoints by index, so both lists need the same length. A display
  // text cannot be used as the exact number: the last breakpoint is 99.1 but is displayed as 99.
  EXPECT_EQ(axis.display->size(), axis.breakpoints->size());
  EXPECT_EQ(axis.display->at(9), "9.7");
  EXPECT_EQ(axis.display->at(10), "12");
  EXPECT_EQ(axis.display->back(), "99");
}

TEST(EmbeddedProfile, GroupsInstancesAndGripAxis) {
  const std::vector<std::string> injectors = {"lower", "upper"};
  EXPECT_EQ(embedded_table("fuel_iap").groups, injectors);
  EXPECT_EQ(embedded_table("fuel_tps").groups, injectors);
  for (const char* id : {"target_afr_iap", "target_afr_tps", "ignition", "etv"}) {
    EXPECT_FALSE(embedded_table(id).groups.has_value()) << id;
  }
  for (const TableDef& def : embedded().tables) {
    // Both optionals must be set for etv and empty for the other tables, so one flag serves as the
    // expected value for each.
    const bool etv = def.id == "etv";
    EXPECT_EQ(def.instances.has_value(), etv) << def.id;
    EXPECT_EQ(def.grip_axis.has_value(), etv) << def.id;
  }
  const TableDef& etv = embedded_table("etv");
  EXPECT_EQ(etv.grip_axis, "cols");
  ASSERT_TRUE(etv.instances.has_value());
  EXPECT_EQ(write_json(etv.instances->at("groups")),
            R"(["neutral","gear1","gear2","gear3","gear4","gear5","gear6"])");
  // Comparing the compact JSON text checks the order, the element types and the number form at
  // once: 1 written as 1.0 or as a string would fail.
  EXPECT_EQ(write_json(etv.instances->at("per_gear")), "[1,2,3,4,5,6]");
}

TEST(EmbeddedProfile, WrtFactsAndReferenceTables) {
  const EcuProfile& profile = embedded();
  ASSERT_TRUE(profile.wrt && profile.wrt->is_object());
  const Json& wrt = *profile.wrt;
  EXPECT_EQ(wrt.at("ecu_id_public"), "01044D0501");
  EXPECT_EQ(wrt.at("version"), "22.8.7.0");
  EXPECT_EQ(wrt.at("ecu_serial"), "<REDACTED: ECU serial shown in WRT; never stored in the repo>");
  // write_json sorts object keys, so the expected text lists them alphabetically whatever their
  // order in the document. Integers and fractions keep their own form, as 1000 and 37.8 show.
  EXPECT_EQ(write_json(wrt.at("exhaust_gas_offset")),
            R"({"mode":"velocity_rpm","time_mode_alt":{"engine_capacity_cc":1340,)"
            R"("header_pipe_diameter_mm":37.8,"header_pipe_length_mm":1000,)"
            R"("max_engine_rpm":11000,"max_time_offset_ms":250},"velocity_offset_rpm":250})");
  EXPECT_EQ(write_json(wrt.at("wideband_o2")),
            R"({"applies_to":"Log Box (Denso) v1 only","v0_afr":7.35,"v5_afr":22.39})");
  EXPECT_EQ(wrt.at("autotune_settings").size(), 24u);

  const std::vector<std::string> names = {"Fuel Trim by Gear",
                                          "Ignition Compensation",
                                          "Ignition Deceleration",
                                          "Ignition Maps 2",
                                          "Throttle Limit Map",
                                          "Torque Maps",
                                          "Upper Injector Balance",
                                          "Engine Braking",
                                          "Front Tyre Circumference vs Lean vs RPM",
                                          "Rear Tyre Circumference vs Lean vs RPM"};
  // The order of the reference tables is fixed as well; the index lookups below depend on it, with
  // 3 being "Ignition Maps 2" and 0 "Fuel Trim by Gear".
  ASSERT_EQ(profile.reference_tables.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(profile.reference_tables[i].at("wrt_name"), names[i]);
  }
  const Json& maps2 = profile.reference_tables[3];
  EXPECT_EQ(maps2.at("row_axis").size(), 35u);
  EXPECT_EQ(maps2.at("col_axis").size(), 30u);
  EXPECT_EQ(profile.reference_tables[1].at("col_axis_display").size(), 30u);
  EXPECT_EQ(profile.reference_tables[0].at("col_axis_display").size(), 25u);
}

// ---- Lookup ------------------------------------------------------------------------

TEST(FindTableDef, MatchesIdsByteForByte) {
  // Ids are compared exactly: a different case, a space at either end or a mere prefix finds
  // nothing, and neither does an empty id.
  const struct {
    std::string_view id;
    int index;  // -1: not found
  } cases[] = {
      {"fuel_iap", 0},   {"etv", 5},        {"ignition", 4}, {"FUEL_IAP", -1},
      {"fuel_iap ", -1}, {" fuel_iap", -1}, {"fuel", -1},    {"", -1},
  };
  const auto& tables = embedded().tables;
  for (const auto& c : cases) {
    const TableDef* found = find_table_def(tables, c.id);
    // Compares addresses, so the lookup has to return a pointer into the caller's vector and not
    // to a copy. Such a pointer goes stale once that vector reallocates or is destroyed.
    EXPECT_EQ(found, c.index < 0 ? nullptr : &tables[c.index]) << '"' << c.id << '"';
  }
}

TEST(FindTableDef, ReturnsTheFirstOfTwoEqualIds) {
  std::vector<TableDef> tables = embedded().tables;
  tables.push_back(tables.front());
  // The first address is taken after push_back, which may move the elements to new storage. Both
  // entries have equal contents, so only the address can tell which one was found.
  EXPECT_EQ(find_table_def(tables, "fuel_iap"), &tables.front());
}

// ---- JSON form ---------------------------------------------------------------------

TEST(ProfileJson, TargetAfrDefinitionLeavesOutAbsentOptionalKeys) {
  // Absent optional values take two forms that a consumer must tell apart: wrt_name, groups and
  // axes_from vanish from the object, whereas grip_axis and instances stay as null.
  const Json json = table_def_to_json(embedded_table("target_afr_iap"));
  EXPECT_FALSE(json.contains("wrt_name"));
  EXPECT_FALSE(json.contains("groups"));
  EXPECT_FALSE(json.contains("axes_from"));
  EXPECT_TRUE(json.at("note").is_string());
  EXPECT_TRUE(json.at("grip_axis").is_null());
  EXPECT_TRUE(json.at("instances").is_null());
  EXPECT_EQ(json.at("kind"), "target_afr");
  const Json& shape = json.at("shape");
  // The text form tells an integer from a float: counts are written as 35, the limits as 17.0.
  EXPECT_EQ(write_json(shape.at("rows")), "35");
  EXPECT_EQ(write_json(shape.at("cols")), "30");
  EXPECT_EQ(shape.at("verified"), true);
  EXPECT_EQ(write_json(json.at("value")),
            R"({"decimals":1,"sane_max":17.0,"sane_min":10.0,"unit":"AFR"})");
  // A verified axis has neither display nor note.
  EXPECT_FALSE(json.at("col_axis").contains("display"));
  EXPECT_FALSE(json.at("col_axis").contains("note"));
}

TEST(ProfileJson, IgnitionDefinitionKeepsDisplayNoteWrtNameAndUnverifiedAxis) {
  const Json json = table_def_to_json(embedded_table("ignition"));
  EXPECT_EQ(json.at("wrt_name"), "Ignition Maps");
  EXPECT_FALSE(json.contains("groups"));
  const Json& col = json.at("col_axis");
  EXPECT_EQ(col.at("verified"), false);
  EXPECT_EQ(col.at("display").size(), 30u);
  EXPECT_TRUE(col.at("note").is_string());
  EXPECT_EQ(json.at("verified_for"), Json::array({"A81"}));
}

TEST(ProfileJson, UnknownVariantHasNullSourceAndNoPartNumbers) {
  // A missing source is written as null rather than dropped, and an empty list of part numbers
  // stays an empty array.
  EXPECT_EQ(write_json(ecu_variant_to_json(embedded().ecu_variants.front())),
            R"({"id":"unknown","label":"ECU part number not entered yet",)"
            R"("part_numbers":[],"source":null,"verified":false})");
}

TEST(ProfileJson, BreakpointsComeBackAsFloatsAndKeptValuesAsWritten) {
  const Json json = profile_to_json(embedded());
  // Fields read as floating point are written with a fraction, hence 800.0. The raw parts keep the
  // form they came in, so 70 stays an integer while 10.0 stays a float.
  const std::string text = write_json(json);
  EXPECT_NE(text.find(R"("breakpoints":[800.0,1100.0,1200.0)"), std::string::npos);
  EXPECT_NE(text.find(R"("filter_coolant_below_c":70,)"), std::string::npos);
  EXPECT_NE(text.find(R"("filter_afr_below":10.0,)"), std::string::npos);
  EXPECT_NE(text.find(R"("min_cell_data_logs":2,)"), std::string::npos);
  EXPECT_NE(text.find(R"("cols":25,)"), std::string::npos);
  EXPECT_EQ(write_json(json.at("schema")), "1");
  EXPECT_EQ(json.at("wrt"), *embedded().wrt);
  EXPECT_EQ(json.at("reference_tables").size(), 10u);
  EXPECT_EQ(json.at("tables").size(), 6u);
  // Counts the top-level keys: the five scalars, the variants, the tables, wrt and
  // reference_tables. A key added to the output must be counted here too.
  EXPECT_EQ(json.size(), 9u);
}

TEST(ProfileJson, NonFiniteFloatsAndAbsentOptionalsAreNull) {
  AxisDef axis;
  axis.name = "RPM";
  // JSON has no spelling for NaN or infinity, so each becomes null. In the breakpoint list the
  // null keeps its place, which leaves the later entries at their own index.
  axis.breakpoints = std::vector<double>{800.0, std::numeric_limits<double>::quiet_NaN(),
                                         std::numeric_limits<double>::infinity()};
  ValueDef value;
  value.sane_max = -std::numeric_limits<double>::infinity();
  Json out = Json::object();
  // Both functions add a key to an object the caller already has, the axis under the given name
  // and the value rules under "value". The unset unit is written as null, but the unset display
  // and note are left out.
  axis_def_to_json(out, "row_axis", axis);
  value_def_to_json(out, value);
  EXPECT_EQ(write_json(out),
            R"({"row_axis":{"breakpoints":[800.0,null,null],"name":"RPM","unit":null,)"
            R"("verified":false},"value":{"decimals":null,"sane_max":null,"sane_min":null,)"
            R"("unit":null}})");
}

// ---- Reading rules -------------------------------------------------------------------

TEST(ParseProfile, MinimalDocumentTakesTheDefaults) {
  // Lists that are missing come back empty and optional single values come back unset, so users of
  // a profile must test the latter before use.
  const EcuProfile profile = parse_profile_ok(kMinimalDocument);
  EXPECT_FALSE(profile.wrt.has_value());
  EXPECT_TRUE(profile.reference_tables.empty());
  ASSERT_EQ(profile.tables.size(), 1u);
  const TableDef& def = profile.tables[0];
  EXPECT_TRUE(def.verified_for.empty());
  EXPECT_FALSE(def.shape || def.grip_axis || def.instances || def.groups || def.note);
  EXPECT_FALSE(def.row_axis.breakpoints || def.row_axis.unit);
  EXPECT_FALSE(def.value.decimals || def.value.sane_min);

  const Json json = profile_to_json(profile);
  EXPECT_TRUE(json.at("wrt").is_null());
  EXPECT_EQ(json.at("reference_tables"), Json::array());
  EXPECT_TRUE(json.at("tables")[0].at("shape").is_null());
  EXPECT_EQ(json.at("tables")[0].at("verified_for"), Json::array());
}

TEST(ParseProfile, NullOptionalsUnknownKeysAndNumberForms) {
  // Null counts as absent for optional keys, and unknown keys are skipped at each level, from the
  // top down to the axes and value rules. The inner "schema" under unknown_top is neither read nor
  // taken for a duplicate of the real one.
  const EcuProfile profile = parse_profile_ok(R"({
    "schema": 1, "profile_id": "t", "profile_version": "0", "platform": "p", "note": "n",
    "ecu_variants": [{"id": "A81", "label": "l", "part_numbers": ["x"], "verified": true,
                      "source": null, "seen_on": "bench"}],
    "tables": [{"id": "x", "kind": "etv", "name": "X", "shape": null, "grip_axis": null,
                "axes_from": null, "wrt_name": null, "groups": null, "extra": {"a": 1},
                "row_axis": {"name": "RPM", "verified": true, "breakpoints": [800, 1.5, -3],
                             "unit": null, "colour": "red"},
                "col_axis": {"name": "TPS", "verified": false, "display": null, "note": null},
                "value": {"unit": null, "decimals": 2, "sane_min": -20, "future": [1]},
                "variant_specific": true,
                "instances": {"per_gear": [1, 2], "step": 1.0}}],
    "wrt": {"seen": "x", "n": 70, "f": 10.0},
    "reference_tables": [{"cols": 8}, 2.0, null],
    "unknown_top": [{"schema": "not read"}]})");
  ASSERT_EQ(profile.tables.size(), 1u);
  ASSERT_EQ(profile.ecu_variants.size(), 1u);
  EXPECT_FALSE(profile.ecu_variants[0].source.has_value());
  const TableDef& def = profile.tables[0];
  EXPECT_EQ(def.kind, TableKind::etv);
  EXPECT_FALSE(def.shape || def.grip_axis || def.axes_from || def.wrt_name || def.groups);
  EXPECT_FALSE(def.row_axis.unit || def.col_axis.display || def.col_axis.note);
  EXPECT_FALSE(def.value.unit.has_value());
  EXPECT_EQ(def.value.decimals, 2u);
  EXPECT_EQ(def.value.sane_min, -20.0);
  // Breakpoints and limits accept integers and convert them, so 800 is read as 800.0 and -20 as
  // -20.0.
  EXPECT_EQ(def.row_axis.breakpoints, (std::vector<double>{800.0, 1.5, -3.0}));
  ASSERT_TRUE(def.instances && profile.wrt);
  // Raw parts are kept without conversion, so step stays 1.0 next to the integers 1 and 2.
  EXPECT_EQ(write_json(*def.instances), R"({"per_gear":[1,2],"step":1.0})");
  EXPECT_EQ(write_json(*profile.wrt), R"({"f":10.0,"n":70,"seen":"x"})");
  EXPECT_EQ(write_json(profile_to_json(profile).at("reference_tables")),
            R"([{"cols":8},2.0,null])");
}

TEST(ParseProfile, UnreadableDocumentsFailWithTheReadersSentence) {
  // The sentence is compared in full, because it names the offending value or key. 4294967296 is 2
  // to the power 32, one more than an unsigned 32-bit integer holds. For verified_for and
  // reference_tables null is an error although the key may be left out, unlike the optional keys
  // that accept null. When a shape lacks both cols and verified, the message names cols.
  const struct {
    const char* what;
    std::string text;
    std::string message;
  } cases[] = {
      {"kind not one of the four", minimal_with(R"("kind": "fuel")", R"("kind": "boost")"),
       "unknown variant `boost`, expected one of `fuel`, `target_afr`, `ignition`, `etv`"},
      {"kind names are case-sensitive", minimal_with(R"("kind": "fuel")", R"("kind": "Fuel")"),
       "unknown variant `Fuel`, expected one of `fuel`, `target_afr`, `ignition`, `etv`"},
      {"negative shape rows",
       minimal_with(R"("value": {})", R"("value": {}, )"
                                      R"("shape": {"rows": -1, "cols": 30, "verified": true})"),
       "invalid value: integer `-1`, expected u64"},
      {"fractional shape cols",
       minimal_with(R"("value": {})", R"("value": {}, )"
                                      R"("shape": {"rows": 1, "cols": 2.5, "verified": true})"),
       "invalid type: floating point `2.5`, expected u64"},
      {"negative decimals", minimal_with(R"("value": {})", R"("value": {"decimals": -2})"),
       "invalid value: integer `-2`, expected u64"},
      {"missing table key", minimal_with(R"("value": {}, )", ""), "missing field `value`"},
      {"missing top-level key", minimal_with(R"("profile_id": "t", )", ""),
       "missing field `profile_id`"},
      {"missing axis key",
       minimal_with(R"({"name": "RPM", "verified": true})", R"({"name": "RPM"})"),
       "missing field `verified`"},
      {"missing shape key", minimal_with(R"("value": {})", R"("value": {}, "shape": {"rows": 1})"),
       "missing field `cols`"},
      {"duplicate table key", minimal_with(R"("name": "X")", R"("name": "X", "name": "Y")"),
       "duplicate field `name`"},
      {"duplicate top-level key", minimal_with(R"("note": "n")", R"("note": "n", "note": "m")"),
       "duplicate field `note`"},
      {"verified_for null", minimal_with(R"("value": {})", R"("value": {}, "verified_for": null)"),
       "invalid type: null, expected a sequence"},
      {"reference_tables null",
       minimal_with(R"("schema": 1)", R"("schema": 1, "reference_tables": null)"),
       "invalid type: null, expected a sequence"},
      {"schema as text", minimal_with(R"("schema": 1)", R"("schema": "1")"),
       R"(invalid type: string "1", expected u32)"},
      {"schema beyond 32 bits", minimal_with(R"("schema": 1)", R"("schema": 4294967296)"),
       "invalid value: integer `4294967296`, expected u32"},
      {"breakpoint as text",
       minimal_with(R"({"name": "IAP", "verified": true})",
                    R"({"name": "IAP", "verified": true, "breakpoints": [0, "1.2"]})"),
       R"(invalid type: string "1.2", expected f64)"},
      {"flag as text", minimal_with(R"("variant_specific": false)", R"("variant_specific": "no")"),
       R"(invalid type: string "no", expected a boolean)"},
      {"part number not text", minimal_with(R"("part_numbers": [])", R"("part_numbers": [81])"),
       "invalid type: integer `81`, expected a string"},
      {"table not an object", minimal_with(R"("tables": [)", R"("tables": [7, )"),
       "invalid type: integer `7`, expected struct TableDef"},
      {"not JSON", "{\"schema\": 1,", ""},  // the parser's own sentence; only checked to fail
      {"document not an object", "[]", "invalid type: sequence, expected struct EcuProfile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = parse_profile_text(c.text);
    ASSERT_FALSE(result.ok());
    if (!c.message.empty()) {
      EXPECT_EQ(result.error(), c.message);
    }
  }
}

}  // namespace
}  // namespace gearloom
