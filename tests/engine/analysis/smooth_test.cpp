// Table smoothing: the settings record, the passes and their cap, the pinned
// mask, and "smooth.propose" through the engine front.
#include "engine/analysis/smooth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/engine/engine_fixture.h"
#include "tests/engine/special_values.h"

namespace gearloom::testing {
namespace {

// Caps too wide to matter and free edges, so only the averaging shows.
SmoothConfig free_config(double strength, std::uint64_t passes) {
  // The fields go in the order strength, passes, unit cap, percent cap, pin_edges. With both caps
  // at 1000, a cell of 10 may move by as much as 100, far beyond what averaging the small tables
  // here asks for.
  return SmoothConfig{strength, passes, 1000.0, 1000.0, false};
}

// A failed size ASSERT returns from this helper alone, so the calling test carries on with its
// next case. The size checks come first because the loops index both tables by the expected shape.
void expect_rows_near(const Rows& actual, const Rows& expected, const std::string& name) {
  ASSERT_EQ(actual.size(), expected.size()) << name;
  for (std::size_t r = 0; r < expected.size(); ++r) {
    ASSERT_EQ(actual[r].size(), expected[r].size()) << name;
    for (std::size_t c = 0; c < expected[r].size(); ++c) {
      // NaN compares unequal to itself, so a blank cell has to be tested as a blank; the tolerance
      // check below would fail on it even when both sides are blank.
      if (std::isnan(expected[r][c])) {
        EXPECT_TRUE(std::isnan(actual[r][c])) << name << " at " << r << "," << c;
      } else {
        EXPECT_NEAR(actual[r][c], expected[r][c], 1e-9) << name << " at " << r << "," << c;
      }
    }
  }
}

// The expected averages follow from weights of 4 for the cell, 2 for a side neighbour and 1 for a
// corner neighbour, divided by the weights present. The centre gives (4 x 20 + 8 x 10 + 4 x 10) /
// 16 = 12.5.
const Rows kPeak = {{10, 10, 10}, {10, 20, 10}, {10, 10, 10}};

TEST(SmoothTable, MovesCellsTowardTheirNeighboursWithinTheCap) {
  SmoothConfig no_passes;
  no_passes.passes = 0;
  SmoothConfig no_strength;
  no_strength.strength = 0.0;
  // Strength 2 would overshoot to 20 - 2 x 7.5 = 5 if taken literally. The expected 12.5 shows
  // that strength counts as 1 at most.
  SmoothConfig strong = free_config(2.0, 1);
  strong.pin_edges = true;
  // A cap below zero leaves no room to move, so the three free cells keep their values and each
  // one counts as clamped.
  SmoothConfig negative_cap = free_config(1.0, 1);
  negative_cap.max_change_abs = -1.0;
  // A NaN percentage must not slip through comparisons and act as no limit. It closes the cap just
  // as a negative one does, with three cells held and counted.
  SmoothConfig nan_pct = free_config(1.0, 1);
  nan_pct.max_change_pct = kNaN;
  // For the cell at 0 the percent cap is 0 x inf, which is NaN, so the cap of 1 unit decides. The
  // averages are 20 / 6 = 3.33 and 40 / 6 = 6.67, and they are cut to 1 and 9.
  const SmoothConfig infinite_pct{1.0, 1, 1.0, kInf, false};

  struct Case {
    std::string name;
    Rows values;
    CellMask pins;
    SmoothConfig config;
    Rows expected;
    // Counts cuts, not cells: one centre cell cut in both default passes gives 2.
    std::uint64_t clamped;
  };
  // Neighbours that are absent or blank drop out of the sum and out of the divisor. In the row 10,
  // 20, 10 an end cell becomes (4 x 10 + 2 x 20) / 6 = 80 / 6 and the middle (20 + 80 + 20) / 8 =
  // 15. A pinned cell keeps its value but still pulls on its neighbours, so the ends reach 80 / 6
  // in the sample pin case too. The cap is measured from the starting value, which is why a second
  // pass cannot take 19.4 any lower, and why a start of 0 has a percent cap of 0.
  const Case cases[] = {
      // Pass 1 wants 16.25, pass 2 wants 15.875: both cut to 20 - 3 %.
      {"defaults: the centre only, capped at 3 % twice",
       kPeak,
       {},
       SmoothConfig{},
       {{10, 10, 10}, {10, 19.4, 10}, {10, 10, 10}},
       2},
      {"defaults: capped at 1 unit",
       {{90, 90, 90}, {90, 100, 90}, {90, 90, 90}},
       {},
       SmoothConfig{},
       {{90, 90, 90}, {90, 99, 90}, {90, 90, 90}},
       2},
      {"no passes", kPeak, {}, no_passes, kPeak, 0},
      {"no strength", kPeak, {}, no_strength, kPeak, 0},
      {"strength 2 lands on the average",
       kPeak,
       {},
       strong,
       {{10, 10, 10}, {10, 12.5, 10}, {10, 10, 10}},
       0},
      {"one row with free edges: weights 2 4 2",
       {{10, 20, 10}},
       {},
       free_config(1.0, 1),
       {{80.0 / 6, 15, 80.0 / 6}},
       0},
      {"one row with pinned edges", {{10, 20, 10}}, {}, SmoothConfig{}, {{10, 20, 10}}, 0},
      {"a sample pin holds with free edges; past the pins nothing is pinned",
       {{10, 20, 10}},
       {{false, true}},
       free_config(1.0, 1),
       {{80.0 / 6, 20, 80.0 / 6}},
       0},
      {"a zero start never moves",
       {{0, 10}},
       {},
       SmoothConfig{1.0, 1, 100.0, 100.0, false},
       {{0, 40.0 / 6}},
       1},
      {"a negative cap is 0", {{10, 20, 10}}, {}, negative_cap, {{10, 20, 10}}, 3},
      {"a NaN percent cap is 0", {{10, 20, 10}}, {}, nan_pct, {{10, 20, 10}}, 3},
      {"0 x inf percent falls back to the unit cap", {{0, 10}}, {}, infinite_pct, {{1, 9}}, 2},
      {"a blank stays and its neighbours leave it out",
       {{kNaN, 10, 20}},
       {},
       free_config(1.0, 1),
       {{kNaN, 80.0 / 6, 100.0 / 6}},
       0},
      {"no rows", {}, {}, SmoothConfig{}, {}, 0},
  };
  for (const Case& c : cases) {
    const SmoothResult result = smooth_table(c.values, c.pins, c.config);
    expect_rows_near(result.values, c.expected, c.name);
    EXPECT_EQ(result.clamped, c.clamped) << c.name;
  }
}

TEST(SmoothTable, NeverRunsMoreThanTwentyPasses) {
  // Each pass brings the centre a quarter of the way closer to 100, so every
  // pass up to the limit leaves a different value.
  const Rows values = {{100, 100, 100}, {100, 1100, 100}, {100, 100, 100}};
  // With the border pinned at 100, the centre carries weight 4 of 16, so its excess goes 1000,
  // 250, 62.5 and so on. The caps of 1000 units and 1000 % never cut this path.
  SmoothConfig config = free_config(1.0, 19);
  config.pin_edges = true;
  const double after_19 = smooth_table(values, {}, config).values[1][1];
  config.passes = 20;
  const double after_20 = smooth_table(values, {}, config).values[1][1];
  config.passes = 50;
  const double after_50 = smooth_table(values, {}, config).values[1][1];
  EXPECT_NE(after_19, after_20);
  EXPECT_EQ(after_50, after_20);
  // After 20 passes the excess is about 9.1e-10 and a further pass would leave about 2.3e-10. The
  // tolerance of 1e-12 is tight enough to tell the two apart.
  EXPECT_NEAR(after_20, 100.0 + 1000.0 * std::pow(0.25, 20), 1e-12);
}

TEST(SmoothTable, NoCellEverLeavesItsCapHoweverManyPasses) {
  const Rows values = {{10, 50, 10, 50}, {50, 10, 50, 10}, {10, 50, 10, 50}, {50, 10, 50, 10}};
  // The tighter cap wins: 100 % allows 10 or 50 units here, so the 2 units decide. The
  // checkerboard pulls neighbouring cells in opposite directions over the full 20 passes.
  const SmoothConfig config{1.0, 20, 2.0, 100.0, false};
  const SmoothResult result = smooth_table(values, {}, config);
  for (std::size_t r = 0; r < values.size(); ++r) {
    for (std::size_t c = 0; c < values[r].size(); ++c) {
      EXPECT_LE(std::fabs(result.values[r][c] - values[r][c]), 2.0 + 1e-12);
      // Without this check, a smoother that moved nothing would also satisfy the cap.
      EXPECT_NE(result.values[r][c], values[r][c]);
    }
  }
}

TEST(SmoothTable, PinnedMaskMarksEdgesSamplePinsAndBlanks) {
  const Rows values = {{1, 1, 1, 1}, {1, 1, kNaN, 1}, {1, 1, 1, 1}};
  // The pin mask is deliberately ragged: rows shorter than the table, one longer, and a fourth row
  // the table does not have. Absent entries count as not pinned, surplus ones are ignored, and the
  // result takes the shape of the table.
  const CellMask pins = {{false}, {false, true}, {true, false, false, false, true, true}, {true}};
  SmoothConfig edges;
  SmoothConfig free = edges;
  free.pin_edges = false;
  // Row 1 is filled from three sources: the edge rule pins columns 0 and 3, the sample mask pins
  // column 1, and the blank pins column 2.
  EXPECT_EQ(
      smooth_table(values, pins, edges).pinned,
      (CellMask{{true, true, true, true}, {true, true, true, true}, {true, true, true, true}}));
  // With free edges the sample pins at (1,1) and (2,0) remain, and so does the blank at (1,2),
  // which is pinned whatever the settings say.
  EXPECT_EQ(smooth_table(values, pins, free).pinned, (CellMask{{false, false, false, false},
                                                               {false, true, true, false},
                                                               {true, false, false, false}}));
  EXPECT_EQ(
      smooth_table(values, {}, edges).pinned,
      (CellMask{{true, true, true, true}, {true, false, true, true}, {true, true, true, true}}));
}

// Reading is all or nothing: one absent or mistyped field refuses the whole record, and no default
// fills the gap. Range is not checked here, so a strength of 7 or a cap of -1.5 comes back
// unchanged.
TEST(SmoothConfigRecord, ReadsAllFiveFieldsOrNothing) {
  // The integer 2 is accepted for a floating point field and reads as 2.0. The reverse does not
  // hold: passes given as 2.0 is refused.
  const Json full = {{"strength", 0.25},      {"passes", 3},        {"max_change_abs", 2},
                     {"max_change_pct", 4.5}, {"pin_edges", false}, {"note", "ignored"}};
  const SmoothConfig read_full{0.25, 3, 2.0, 4.5, false};
  // Works on a copy of the full record, so each case differs from a readable one in a single
  // field.
  auto with = [&](const char* key, Json value) {
    Json out = full;
    out[key] = std::move(value);
    return out;
  };
  auto without = [&](const char* key) {
    Json out = full;
    out.erase(key);
    return out;
  };
  struct Case {
    std::string name;
    Json value;
    std::optional<SmoothConfig> expected;
  };
  // The array form is matched by position and needs its exact length. Json::array is spelled out
  // because a plain brace list can turn into an object when its elements look like key and value
  // pairs.
  const Case cases[] = {
      {"object, unknown keys ignored", full, read_full},
      {"array in declaration order", Json::array({0.25, 3, 2, 4.5, false}), read_full},
      {"out-of-range floats are kept as given", Json::array({7, 3, -1.5, 4.5, false}),
       SmoothConfig{7.0, 3, -1.5, 4.5, false}},
      {"null", nullptr, std::nullopt},
      {"a text", "defaults", std::nullopt},
      {"missing pin_edges", without("pin_edges"), std::nullopt},
      {"missing strength", without("strength"), std::nullopt},
      {"passes as a float", with("passes", 2.0), std::nullopt},
      {"passes below 0", with("passes", -1), std::nullopt},
      {"pin_edges as a number", with("pin_edges", 1), std::nullopt},
      {"strength as a text", with("strength", "0.5"), std::nullopt},
      {"max_change_pct null", with("max_change_pct", nullptr), std::nullopt},
      {"a field given twice", with("max_change_abs", Json(Json::value_t::discarded)), std::nullopt},
      {"array of four", Json::array({0.25, 3, 2, 4.5}), std::nullopt},
      {"array out of order", Json::array({false, 3, 2, 4.5, 0.25}), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_smooth_config(&c.value), c.expected) << c.name;
  }
  // A null pointer, meaning no value at all, gives the same answer as a JSON null.
  EXPECT_EQ(read_smooth_config(nullptr), std::nullopt);
}

TEST(SmoothHelpers, SampleMaskReasonAndMaskJson) {
  // The counts sit on both sides of the limit: 19 is not enough and 20 is, so the comparison
  // includes the limit itself.
  std::vector<std::vector<FuelCell>> cells(2, std::vector<FuelCell>(2));
  cells[0][0].samples = 19;
  cells[0][1].samples = 20;
  cells[1][0].samples = 0;
  cells[1][1].samples = 500;
  EXPECT_EQ(well_sampled_mask(cells), (CellMask{{false, true}, {false, true}}));

  EXPECT_EQ(smooth_change_reason(3, 4),
            "Smoothing: moves toward the neighbour average within the per-cell cap");
  EXPECT_EQ(write_json(collect_smoothed_cells(CellMask{{true, false}, {false, true}})),
            "[[true,false],[false,true]]");
  EXPECT_EQ(write_json(collect_smoothed_cells(CellMask{})), "[]");
}

// The mask can be written directly as text or by way of a Json value, and both routes must agree
// character for character, including for empty and ragged masks.
TEST(SmoothHelpers, MaskTextIsTheTextOfItsJsonForm) {
  const CellMask masks[] = {{}, {{}}, {{true, false, true}, {false}, {}}};
  for (const CellMask& mask : masks) {
    CompactWriter text;
    // The mask is written as an element of an array that is still open. That array is never
    // closed, so the expected text has a leading bracket with no partner.
    text.begin_array();
    write_cell_mask(text, mask);
    EXPECT_EQ(text.take(), "[" + write_json(collect_smoothed_cells(mask)));
  }
}

// ---- "smooth.propose" ------------------------------------------------------

constexpr const char* kPeakText = "10.0\t10.0\t10.0\r\n10.0\t20.0\t10.0\r\n10.0\t10.0\t10.0\r\n";
constexpr const char* kFuelSlot = "unknown/fuel_iap/lower";
// Spelled out again instead of calling smooth_change_reason, so a change of wording shows up in
// the reply test as well.
constexpr const char* kReason =
    "Smoothing: moves toward the neighbour average within the per-cell cap";

class SmoothPropose : public EngineTest {
 public:
  // Pastes a table through the engine and returns the slot name from the reply, which callers use
  // as the key into state.tables. It checks with EXPECT because a gtest ASSERT cannot be used in a
  // function that returns a value.
  std::string paste(const std::string& table_id, const std::optional<std::string>& instance,
                    const std::string& text) {
    Json args = {{"table_id", table_id}, {"text", text}};
    if (instance) args["instance"] = *instance;
    Json reply = ok("table.paste", args);
    EXPECT_EQ(reply["accepted"], true) << write_json(reply);
    return reply["slot"].is_string() ? reply["slot"].get<std::string>() : std::string();
  }

  // A fuel analysis of `slot` whose cells hold these sample counts.
  void remember_fuel_run(const std::string& slot,
                         const std::vector<std::vector<std::uint64_t>>& samples) {
    FuelRun run;
    run.slot = slot;
    for (const auto& row : samples) {
      std::vector<FuelCell>& cells = run.result.cells.emplace_back();
      for (std::uint64_t n : row) cells.emplace_back().samples = n;
    }
    // The column count comes from the first row, so the sample rows should have equal length.
    run.result.rows = samples.size();
    run.result.cols = samples.empty() ? 0 : samples[0].size();
    // Replaces any earlier run. There is one remembered run, and its slot name ties it to a table.
    state.last_fuel_run = std::move(run);
  }

  // Every change as [row, col, proposed].
  static Json changed_cells(const Json& approval) {
    Json out = Json::array();
    for (const Json& change : approval["changes"]) {
      out.push_back(Json::array({change["row"], change["col"], change["proposed"]}));
    }
    return out;
  }
};

// The reply is compared as text, which also fixes the key order and the number format, such as
// 20.0 with its decimal. The stored set must match the one sent, the defaults must be recorded as
// the settings used, and one id must be spent.
TEST_F(SmoothPropose, DefaultsProposeTheCappedCentreAsASmoothSet) {
  paste("fuel_iap", "lower", kPeakText);
  Json reply = ok("smooth.propose", {{"slot", kFuelSlot}});
  EXPECT_EQ(write_json(reply),
            std::string(R"({"approval":{"changes":[{"col":1,"meta":null,"old":20.0,)") +
                R"("proposed":19.4,"reason":")" + kReason + R"(","row":1,"source":"smooth",)" +
                R"("status":"pending"}],"decimals":1,"id":"smooth-1","kind":"fuel",)" +
                R"("slot":"unknown/fuel_iap/lower","source":"smooth"},"clamped":2,)" +
                R"("pinned":[[true,true,true],[true,false,true],[true,true,true]]})");
  ASSERT_TRUE(state.approvals.contains("smooth-1"));
  EXPECT_EQ(approval_set_to_json(state.approvals.at("smooth-1")), reply["approval"]);
  EXPECT_EQ(state.smooth_config, SmoothConfig{});
  EXPECT_EQ(state.next_id, 2u);
}

TEST_F(SmoothPropose, WorksOnTheEditedValuesAndKeepsEarlierSets) {
  paste("fuel_iap", "lower", kPeakText);
  ok("smooth.propose", {{"slot", kFuelSlot}});
  // The pasted values still peak at 20. Working from 30, the 3 % cap is 0.9, tighter than 1 unit,
  // so the proposal is 29.1; the pasted values would give 19.4 again.
  state.tables.at(kFuelSlot).edited = Rows{{10, 10, 10}, {10, 30, 10}, {10, 10, 10}};
  Json second = ok("smooth.propose", {{"slot", kFuelSlot}});
  EXPECT_EQ(second["approval"]["id"], "smooth-2");
  EXPECT_EQ(changed_cells(second["approval"]), Json::parse("[[1,1,29.1]]"));
  EXPECT_TRUE(state.approvals.contains("smooth-1"));
  EXPECT_TRUE(state.approvals.contains("smooth-2"));
}

TEST_F(SmoothPropose, SettingsThatChangeNothingStillStoreAnEmptySet) {
  paste("fuel_iap", "lower", kPeakText);
  // Zero passes and zero strength each stop all movement, and the two records also cover the
  // object and the array form.
  const Json records[] = {
      {{"strength", 0.5},
       {"passes", 0},
       {"max_change_abs", 1},
       {"max_change_pct", 3},
       {"pin_edges", true}},
      Json::array({0, 2, 1, 3, true}),
  };
  for (const Json& config : records) {
    // Read before the call, because an empty set uses up an id like any other.
    const std::uint64_t id = state.next_id;
    Json reply = ok("smooth.propose", {{"slot", kFuelSlot}, {"config", config}});
    const std::string expected_id = "smooth-" + fmt_uint(id);
    EXPECT_EQ(reply["approval"]["id"], expected_id);
    EXPECT_EQ(reply["approval"]["changes"], Json::array());
    EXPECT_EQ(reply["clamped"], 0);
    EXPECT_TRUE(state.approvals.contains(expected_id));
    EXPECT_EQ(state.smooth_config, read_smooth_config(&config));
  }
}

TEST_F(SmoothPropose, AnUnreadableConfigMeansTheDefaults) {
  paste("fuel_iap", "lower", kPeakText);
  // Seeds settings that differ from the defaults, so falling back to the previous settings would
  // not look like falling back to the defaults.
  state.smooth_config = SmoothConfig{0.1, 1, 1.0, 1.0, false};
  // The object lacks pin_edges and the last array has six entries. Neither may be partly applied:
  // the values they do carry would allow a larger move than 19.4.
  const Json configs[] = {
      nullptr,
      "strong",
      {{"strength", 1}, {"passes", 5}, {"max_change_abs", 9}, {"max_change_pct", 9}},
      Json::array({1, 5, 9, 9, false, 0}),
  };
  for (const Json& config : configs) {
    Json reply = ok("smooth.propose", {{"slot", kFuelSlot}, {"config", config}});
    EXPECT_EQ(changed_cells(reply["approval"]), Json::parse("[[1,1,19.4]]")) << config;
    EXPECT_EQ(reply["clamped"], 2) << config;
    EXPECT_EQ(state.smooth_config, SmoothConfig{}) << config;
  }
}

TEST_F(SmoothPropose, EveryKindButIgnitionIsSmoothedUnderItsOwnKind) {
  // The first pass wants (14 + 13.25) / 2 = 13.625, which is within the cap. The second wants
  // about 13.39 and is cut to 13.58.
  constexpr const char* kAfrPeak = "13.0\t13.0\t13.0\r\n13.0\t14.0\t13.0\r\n13.0\t13.0\t13.0\r\n";
  struct Case {
    std::string table_id;
    std::optional<std::string> instance;
    std::string text;
    bool pasted;  // else placed straight into the table map
    std::string kind;
    Json changes;
  };
  const Case cases[] = {
      {"fuel_tps", "upper", kPeakText, true, "fuel", Json::parse("[[1,1,19.4]]")},
      // 14 - 3 % is 13.58, shown at the table's one decimal toward the old value.
      {"target_afr_iap", std::nullopt, kAfrPeak, true, "target_afr", Json::parse("[[1,1,13.6]]")},
      // An ETV paste waits for the ECU variant and its 18 x 29 shape.
      {"etv", "gear1", kPeakText, false, "etv", Json::parse("[[1,1,19.4]]")},
      {"map_nobody_defines", std::nullopt, kPeakText, false, "fuel", Json::parse("[[1,1,19.4]]")},
  };
  for (const Case& c : cases) {
    std::string slot;
    if (c.pasted) {
      slot = paste(c.table_id, c.instance, c.text);
    } else {
      // Pastes the text as a fuel table, then copies that slot under another table id and key. The
      // copy keeps the parsed values without going through the paste checks for that id.
      TableSlot placed = state.tables.at(paste("fuel_iap", "lower", c.text));
      placed.table_id = c.table_id;
      slot = make_slot_name(state.variant, c.table_id, c.instance);
      state.tables.insert_or_assign(slot, std::move(placed));
    }
    Json reply = ok("smooth.propose", {{"slot", slot}});
    ASSERT_TRUE(reply.is_object()) << c.table_id;
    EXPECT_EQ(reply["approval"]["kind"], c.kind) << c.table_id;
    EXPECT_EQ(reply["approval"]["source"], "smooth") << c.table_id;
    EXPECT_EQ(changed_cells(reply["approval"]), c.changes) << c.table_id;
  }
}

// A refused call must leave no trace: no set, no id spent and no settings recorded. The last case
// carries a readable config, so it shows that the refusal comes before the settings are stored.
TEST_F(SmoothPropose, RefusalsChangeNothing) {
  const std::string ignition = paste("ignition", std::nullopt, bare_table(35, 30, "10.0"));
  struct Case {
    Json args;
    std::string message;
  };
  const Case cases[] = {
      {Json::object(), "bad 'slot': invalid type: null, expected a string"},
      {{{"slot", 7}}, "bad 'slot': invalid type: integer `7`, expected a string"},
      {{{"slot", "unknown/fuel_iap/lower"}}, "No table pasted for unknown/fuel_iap/lower"},
      {{{"slot", ignition}},
       "Ignition is never smoothed automatically; use the ignition outlier check"},
      {{{"slot", ignition}, {"config", Json::array({0.5, 2, 1, 3, false})}},
       "Ignition is never smoothed automatically; use the ignition outlier check"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error("smooth.propose", c.args), c.message) << c.args;
  }
  EXPECT_TRUE(state.approvals.empty());
  EXPECT_EQ(state.next_id, 1u);
  EXPECT_EQ(state.smooth_config, std::nullopt);
}

// With free edges and a wide cap every cell would move; the cells the last
// fuel analysis of this slot backed with 20 samples or more stay.
TEST_F(SmoothPropose, WellSampledCellsOfTheSameSlotStay) {
  const Json free = {{"strength", 1},
                     {"passes", 1},
                     {"max_change_abs", 100},
                     {"max_change_pct", 100},
                     {"pin_edges", false}};
  paste("fuel_iap", "lower", kPeakText);
  paste("fuel_iap", "upper", kPeakText);
  // A corner averages (80 + 20) / 9 = 11.11 and a side cell (120 + 20) / 12 = 11.67. Rounding to
  // one decimal goes toward the old value of 10, giving 11.1 and 11.6, not 11.7.
  const Json every_edge_moves = Json::parse(
      "[[0,0,11.1],[0,1,11.6],[0,2,11.1],[1,0,11.6],[1,2,11.6],"
      "[2,0,11.1],[2,1,11.6],[2,2,11.1]]");
  // Changes are listed row by row, so the centre goes in at index 4, between [1,0] and [1,2].
  Json centre_moves = every_edge_moves;
  centre_moves.insert(centre_moves.begin() + 4, Json::array({1, 1, 12.5}));

  // A smaller result than the table: cells past it are not pinned.
  remember_fuel_run(kFuelSlot, {{19, 5}, {0, 20}});
  Json same = ok("smooth.propose", {{"slot", kFuelSlot}, {"config", free}});
  EXPECT_EQ(changed_cells(same["approval"]), every_edge_moves);
  EXPECT_EQ(same["pinned"], Json::parse("[[false,false,false],[false,true,false],"
                                        "[false,false,false]]"));

  // This slot holds the same table, but the remembered run belongs to the lower slot. Its pins
  // must not carry over, so the centre moves to 12.5.
  Json other = ok("smooth.propose", {{"slot", "unknown/fuel_iap/upper"}, {"config", free}});
  EXPECT_EQ(changed_cells(other["approval"]), centre_moves);
  EXPECT_EQ(other["pinned"], Json::parse("[[false,false,false],[false,false,false],"
                                         "[false,false,false]]"));
}

}  // namespace
}  // namespace gearloom::testing
