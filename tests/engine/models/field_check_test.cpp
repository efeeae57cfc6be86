// Tests of field-edit checking against the fields of the built-in schema:
// one table of (field, value) cases and their outcome, and the helpers.
#include "engine/models/field_check.h"

#include <string>

#include <gtest/gtest.h>

namespace gearloom {
namespace {

// Stands for a success that holds no value. Stored values are written with a leading "=", so a
// stored text can't be mistaken for a clear.
const char* const kClear = "<clear>";

// The struct only holds pointers, so text built at run time, such as rows_25 in the Rows test, has
// to outlive the expect_cases call.
struct Case {
  const char* ns;
  const char* key;
  const char* value;     // JSON text
  const char* expected;  // "=" and the stored JSON, kClear, or the refusal
};

// Folds the three possible outcomes into one string so that a table row can compare them. The
// refusal is tested first because value() is meaningful only on success; an empty optional inside
// a success means the field is to be cleared.
std::string outcome_text(const FieldOutcome& outcome) {
  if (!outcome) return outcome.error();
  if (!outcome.value()) return kClear;
  return "=" + write_json(*outcome.value());
}

// ASSERT_NE returns from this helper alone: an unknown field skips the rest of its list, while the
// calling test goes on. It has to stop there, since the next statement dereferences the field.
void expect_cases(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    const Field* field = find_field_def(c.ns, c.key);
    ASSERT_NE(field, nullptr) << c.key;
    // The value column is parsed as JSON, so a text needs its own quotes: R"("wet")" is a text,
    // while 520 is a number.
    EXPECT_EQ(outcome_text(check_field_edits(*field, Json::parse(c.value))), c.expected)
        << c.key << " " << c.value;
  }
}

std::string repeated(char c, std::size_t n) { return std::string(n, c); }

TEST(FieldCheck, NumbersAndWholeNumbers) {
  expect_cases({
      {"bike", "year", R"(" 2001 ")", "=2001"},
      {"bike", "year", R"("1949")", "Model year: 1949 is out of range (1950 to 2100)"},
      {"bike", "year", "2000.5", "Model year: enter a whole number"},
      {"bike", "year", "2001.0000000001", "=2001"},
      {"bike", "year", "null", kClear},
      {"bike", "year", R"("")", kClear},
      {"bike", "year", R"("   ")", kClear},
      {"bike", "primary", "1.23456", "=1.2346"},
      {"bike", "primary", "2.0", "=2"},
      {"bike", "primary", R"("1,5")", "Primary reduction: enter a number"},
      {"bike", "primary", "true", "Primary reduction: enter a number"},
      {"bike", "primary", R"("inf")", "Primary reduction: enter a number"},
      {"bike", "primary", R"(".5")", "=0.5"},
      {"ravolt", "engine.revLimitRpm", "30000",
       "Rev limiter: 30000 is out of range (3000 to 20000)"},
  });
}

TEST(FieldCheck, TextsEnumsAndFlags) {
  const std::string long_name = repeated('n', 70);
  const Field& name = *find_field_def("bike", "name");
  // Text that is too long is cut, not refused: 70 letters keep 60.
  EXPECT_EQ(outcome_text(check_field_edits(name, Json(long_name))),
            "=\"" + repeated('n', 60) + "\"");
  // The limit counts characters rather than bytes. The accented letter takes two bytes in UTF-8,
  // so the 60 characters kept here fill 61 bytes.
  EXPECT_EQ(outcome_text(check_field_edits(name, Json("\u00e9" + repeated('x', 60)))),
            "=\"\u00e9" + repeated('x', 59) + "\"");
  // Free text is trimmed at the ends but keeps its inner double space, and a number or array given
  // for it is stored as its JSON text. Options must match exactly: neither " wet" nor "Wet" is
  // brought into line with "wet". Flags take true and false, also as text, but not 1 or "yes";
  // false is a stored value and doesn't clear the field.
  expect_cases({
      {"bike", "name", R"("  My  bike ")", R"(="My  bike")"},
      {"bike", "name", R"("My\tbike")", "Bike name: no control characters"},
      {"bike", "name", R"("My\u0085bike")", "Bike name: no control characters"},
      {"bike", "chain", "520", R"(="520")"},
      {"bike", "chain", "[1,2]", R"(="[1,2]")"},
      {"bike", "weightBasis", R"("Wet")", "Weight basis: 'Wet' is not one of the options"},
      {"bike", "weightBasis", R"(" wet")", "Weight basis: ' wet' is not one of the options"},
      {"bike", "weightBasis", R"("wet")", R"(="wet")"},
      {"bike", "weightBasis", "1", "Weight basis: pick one of the options"},
      {"ravolt", "engine.nitrous.enabled", R"("true")", "=true"},
      {"ravolt", "engine.nitrous.enabled", "false", "=false"},
      {"ravolt", "engine.nitrous.enabled", R"("yes")", "Nitrous fitted: yes or no"},
      {"ravolt", "engine.nitrous.enabled", "1", "Nitrous fitted: yes or no"},
  });
}

// Spaces, commas, semicolons and slashes separate values, and a list with nothing between its
// separators clears the field. In gears a null is refused; in boostByGear it marks an empty slot,
// so inner nulls stay to hold later values in position and only trailing ones go. A tire passes
// two range checks: 8 fails the shared limits of 10 to 400, while the aspect 15 in 300/15-17
// passes those and then fails its own 20 to 100.
TEST(FieldCheck, NumberLists) {
  expect_cases({
      {"bike", "gears", R"("2.8 2.0, 1.6;1.3/1.1")", "=[2.8,2,1.6,1.3,1.1]"},
      {"bike", "gears", "[]", kClear},
      {"bike", "gears", R"(" ,;/ ")", kClear},
      {"bike", "gears", "[1,1,1,1,1,1,1,1,1,1,1,1,1]",
       "Gearbox ratios (1st first): at most 12 values"},
      {"bike", "gears", "[1, null]", "Gearbox ratios (1st first): every value must be a number"},
      {"bike", "gears", "{}", "Gearbox ratios (1st first): a list of numbers"},
      {"bike", "tire", R"("190/55-17")", "=[190,55,17]"},
      {"bike", "tire", R"("190/55R17")", "=[190,55,17]"},
      {"bike", "tire", "[190, 55, 17]", "=[190,55,17]"},
      {"bike", "tire", R"("300/15-17")",
       "Rear tire: width 60-400 mm, aspect 20-100 %, rim 10-23 in"},
      {"bike", "tire", R"("190/55-8")", "Rear tire: 8 is out of range (10 to 400)"},
      {"bike", "tire", R"("190/55ZR17")", "Rear tire: every value must be a number"},
      {"bike", "tire", R"("190/55")", "Rear tire: needs 3 values"},
      {"ravolt", "engine.forcedInduction.controller.boostByGear", R"([null, 5, "", 7, null, null])",
       "=[null,5,null,7]"},
      {"ravolt", "engine.forcedInduction.controller.boostByGear", "[null, null]", kClear},
  });
}

// Boost rows come out sorted by rpm, with blank rows and unknown members such as "note" dropped
// and numeric text converted. When an rpm repeats, the first row wins: 9000 keeps psi 10, not 12.
TEST(FieldCheck, Rows) {
  // Builds one row more than the 24 allowed. All 25 share the same rpm, so the expected refusal
  // also shows that rows are counted before duplicates are merged.
  const std::string rows_25 = [] {
    std::string text = "[";
    for (int i = 0; i < 25; ++i) text += std::string(i ? "," : "") + R"({"rpm": 9000, "psi": 1})";
    return text + "]";
  }();
  const std::string long_part = repeated('p', 80);
  expect_cases({
      {"ravolt", "engine.forcedInduction.controller.boostByRpm",
       R"([{"rpm": 9000, "psi": 10}, {"rpm": "6000", "psi": 5}, {"rpm": 9000, "psi": 12},
           {"rpm": "", "psi": ""}, {"rpm": 7000, "psi": 6, "note": "x"}])",
       R"(=[{"psi":5,"rpm":6000},{"psi":6,"rpm":7000},{"psi":10,"rpm":9000}])"},
      {"ravolt", "engine.forcedInduction.controller.boostByRpm", R"([{"rpm": "", "psi": 5}])",
       "Boost by rpm: rpm is required on every row"},
      {"ravolt", "engine.forcedInduction.controller.boostByRpm", R"([{"rpm": 5000, "psi": "x"}])",
       "Boost by rpm: psi must be a number"},
      {"ravolt", "engine.forcedInduction.controller.boostByRpm", rows_25.c_str(),
       "Boost by rpm: at most 24 rows"},
      {"ravolt", "engine.forcedInduction.controller.boostByRpm", "[]", kClear},
      {"ravolt", "engine.forcedInduction.controller.boostByRpm", "[5]",
       "Boost by rpm: each row is a set of values"},
      {"ravolt", "engine.forcedInduction.controller.boostByRpm", "{}",
       "Boost by rpm: a list of rows"},
      {"ravolt", "engine.dyno.points", R"([{"rpm": 8000, "hp": 0}])",
       "Dyno points hp: 0 is out of range (1 to 2000)"},
      {"ravolt", "aero.mods", R"([{"part": 5, "dCd": 0.1}, {"part": "b", "dCd": -0.2}])",
       R"(=[{"dCd":0.1,"part":""},{"dCd":-0.2,"part":"b"}])"},
  });
  const Field& aero = *find_field_def("ravolt", "aero.mods");
  // A row may leave out dCd, and its part text is cut to 60 characters like the bike name.
  const auto cut = check_field_edits(aero, Json::array({{{"part", long_part}}}));
  EXPECT_EQ((*cut.value())[0]["part"], repeated('p', 60));
}

// A pick must be an object naming a catalog bike; a bike with no grind, cut or port clears the
// field. Options are checked per bike, so cut0_1mm is refused here for gsxr750-04-05 although the
// merge tests store it for hayabusa-gen1. An accepted pick is rebuilt from known members: the
// absent cut and port become null and "x" disappears.
TEST(FieldCheck, CamHeadPicks) {
  expect_cases({
      {"loom", "camHead", "{}", "Cam / head pick: pick a catalog bike"},
      {"loom", "camHead", R"("hayabusa-gen1")", "Cam / head pick: pick a catalog bike"},
      {"loom", "camHead", R"({"bike": "nope"})", "Cam / head pick: 'nope' is not in the catalog"},
      {"loom", "camHead", R"({"bike": 5})", "Cam / head pick: bad bike"},
      {"loom", "camHead", R"({"bike": "hayabusa-gen1"})", kClear},
      {"loom", "camHead", R"({"bike": "hayabusa-gen1", "grind": 7})", "Cam / head pick: bad grind"},
      {"loom", "camHead", R"({"bike": "hayabusa-gen1", "cut": "cut9"})",
       "Cam / head pick: head cut 'cut9' is not listed for hayabusa-gen1"},
      {"loom", "camHead", R"({"bike": "gsxr750-04-05", "cut": "cut0_1mm"})",
       "Cam / head pick: head cut 'cut0_1mm' is not listed for gsxr750-04-05"},
      {"loom", "camHead", R"({"bike": "hayabusa-gen1", "grind": "webcam:72-281"})",
       "Cam / head pick: grind 'webcam:72-281' is not listed for hayabusa-gen1"},
      {"loom", "camHead", R"({"bike": "hayabusa-gen1", "port": "port:x"})",
       "Cam / head pick: porting 'port:x' is not listed for hayabusa-gen1"},
      {"loom", "camHead", R"({"bike": "hayabusa-gen1", "grind": "webcam:70-951-70-952", "x": 1})",
       R"(={"bike":"hayabusa-gen1","cut":null,"grind":"webcam:70-951-70-952","port":null})"},
  });
  const Field& pick = *find_field_def("loom", "camHead");
  // A grind of 65 characters gets the "bad grind" refusal instead of "not listed", so its form is
  // judged before the catalog is searched.
  const Json long_grind = {{"bike", "hayabusa-gen1"}, {"grind", repeated('g', 65)}};
  EXPECT_EQ(outcome_text(check_field_edits(pick, long_grind)), "Cam / head pick: bad grind");
}

TEST(FieldCheck, UnknownTypeAndHelpers) {
  // Built by hand to carry a type the checker doesn't know; such a field is refused with the
  // type's name.
  Field odd;
  odd.label = "Odd";
  odd.type = "colour";
  EXPECT_EQ(outcome_text(check_field_edits(odd, Json(1))), "Odd: unknown field type colour");
  // A missing lower bound leaves its place in the sentence blank, hence "( to 4)". With neither
  // bound given, nothing is refused.
  EXPECT_EQ(check_number_range("X", 5, std::nullopt, 4)->message, "X: 5 is out of range ( to 4)");
  EXPECT_FALSE(check_number_range("X", 5, std::nullopt, std::nullopt));
  EXPECT_EQ(normalize_number(1e15), Json(1e15));
  // Json compares an integer and a float by value, so the equality above can't tell how the number
  // is held. Whole numbers normally become integers, as -3.0 does below, but 1e15 is already too
  // large for that and stays a float.
  EXPECT_TRUE(normalize_number(1e15).is_number_float());
  EXPECT_TRUE(normalize_number(-3.0).is_number_integer());
  EXPECT_TRUE(normalize_number(std::nan("")).is_null());
  // Halves round away from zero on both sides.
  EXPECT_EQ(round_to_4_places(0.00005), 0.0001);
  EXPECT_EQ(round_to_4_places(-0.00005), -0.0001);
  // A no-break space separates like a plain one, and doubled commas add no empty item. The pieces
  // are still texts at this stage, not numbers.
  EXPECT_EQ(split_number_list("1\u00a02,,3"), (std::vector<Json>{"1", "2", "3"}));
  EXPECT_EQ(split_tire_text(" 190 / 55 r 17 "), (std::vector<Json>{"190", "55", "17"}));
}

}  // namespace
}  // namespace gearloom
