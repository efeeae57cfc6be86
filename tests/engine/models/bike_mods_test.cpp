// Tests of a bike's modifications and of laying them over an engine model.
#include "engine/models/bike_mods.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "engine/models/fuel_table.h"

namespace gearloom {
namespace {

// Wraps the fields under ext.ravolt, where build_engine_model looks for the Garage's data. Tests
// that need a member beside it, such as redline or ext.loom, add that to the returned object
// afterwards.
Json ravolt(const Json& fields) { return {{"ext", {{"ravolt", fields}}}}; }

// The geometry is chosen to give a known displacement: pi/4 x 76² x 55 x 4 is 998 cc, the "stock
// 998" that the displacement test expects in its note. The fields are set after with_fuel so that
// these values stand whatever the fuel step fills in.
EngineModel preset_model() {
  EngineModel m = with_fuel(EngineModel{}, "gas93");
  m.bore = 76;
  m.stroke = 55;
  m.cyl = 4;
  m.cr = 12.5;
  m.redline = 14000;
  m.afr = 13;
  m.chamber = "pentroof";
  return m;
}

// A match counts only at position 0, because rfind with a start of 0 cannot look further along.
// Tests can therefore check the opening of a long note without spelling out the rest of it.
bool has_text(const std::vector<std::string>& texts, const std::string& start) {
  for (const std::string& text : texts) {
    if (text.rfind(start, 0) == 0) return true;
  }
  return false;
}

TEST(BikeMods, EmptyBikeChangesNothing) {
  const BikeMods mods = build_engine_model(Json::object(), nullptr);
  EXPECT_TRUE(mods.ve_parts.empty());
  EXPECT_EQ(mods.ve_mul, 1);
  EXPECT_EQ(mods.fuel_trim_pct, 0);
  EXPECT_TRUE(mods.wideband_gasoline_scale);
  EXPECT_TRUE(mods.notes.empty() && mods.warnings.empty());
  EXPECT_FALSE(mods.fuel || mods.fi || mods.nitrous || mods.fuel_flow_ratio);

  // The model starts with a ve_mul of 1.2 that an empty BikeMods does not share. If applying empty
  // mods replaced the model's own SparkMods with defaults, the value would come back as 1.
  EngineModel model = preset_model();
  model.mods = SparkMods{};
  model.mods->ve_mul = 1.2;
  apply_model_overrides(model, mods, false);
  ASSERT_TRUE(model.mods);
  EXPECT_EQ(model.mods->ve_mul, 1.2);  // left untouched
}

// Follows one saved pick through refusal, acceptance and partial refusal. The bike's make, model
// and year first settle which catalogue bike it is, and the pick's own bike id must agree with
// that before its grind, cut or port has an effect.
TEST(BikeMods, CatalogPicks) {
  Json bike = {{"make", "Suzuki"}, {"model", "Hayabusa"}, {"year", 2010}};
  bike["ext"]["loom"]["camHead"] = {{"bike", "hayabusa-gen1"}, {"grind", "webcam:70-951-70-952"}};
  BikeMods other = build_engine_model(bike, nullptr);
  EXPECT_EQ(other.warnings,
            std::vector<std::string>{"Saved cam/head pick was for hayabusa-gen1, not this bike "
                                     "(hayabusa-gen2), so it is ignored."});
  EXPECT_TRUE(other.ve_parts.empty());
  // A pick that names no bike is refused like one for another bike. The id is blank in the
  // sentence, hence the odd "for , not".
  bike["ext"]["loom"]["camHead"] = {{"grind", "x"}};
  EXPECT_EQ(build_engine_model(bike, nullptr).warnings[0],
            "Saved cam/head pick was for , not this bike (hayabusa-gen2), so it is ignored.");

  // The pick now names the generation that a 2010 Hayabusa matches. The Garage's own compression
  // and intake duration are set as well, to show how each combines with the pick: the compression
  // is built upon, while the duration gives way to the chosen grind.
  bike["ext"]["loom"]["camHead"] = {
      {"bike", "hayabusa-gen2"},
      {"grind", "ape:W-70-661-B-70-662"},
      {"cut", "cut0_1mm"},
      {"port", "port:ppr-motorsport-suzuki-hayabusa-gen2-cnc-race-head"}};
  bike["ext"]["ravolt"]["engine"]["compression"] = 13;
  bike["ext"]["ravolt"]["engine"]["cams"] = {{"intake", {{"durationDeg", 300}}}};
  const BikeMods picked = build_engine_model(bike, nullptr);
  ASSERT_EQ(picked.ve_parts.size(), 2u);
  EXPECT_EQ(picked.ve_parts[0].what, "catalog cams (Gearloom pick)");
  EXPECT_NEAR(picked.ve_parts[0].pct, 3.06, 1e-9);  // 0.02 x 1.03 + 0.01 x 1.0
  EXPECT_EQ(picked.ve_parts[1].what, "catalog porting (Gearloom pick)");
  // The catalogue gives this head a gain of 14, and 14 / 211 is 6.635 %, which the note below
  // rounds to +6.6%.
  EXPECT_NEAR(picked.ve_parts[1].pct, 1400.0 / 211, 1e-9);
  EXPECT_EQ(picked.cam_retard, 1);
  // The cut contributes a difference, not its final ratio. It lifts the catalogue's stock 12.5 to
  // 12.71, and that 0.21 is added to the Garage's 13 to make 13.21. The reference stays at 13, the
  // ratio before the cut.
  EXPECT_NEAR(*picked.cr, 13.21, 1e-9);
  EXPECT_EQ(picked.cr_reference, 13);
  EXPECT_EQ(picked.notes[0],
            "Catalog cams Web Cam (via APE Race Parts) (W) 70-661 / (B) 70-662: lift +1.03 mm in / "
            "+1.00 mm "
            "ex vs stock \u2192 +3.1% VE (capped at 5%), plus a 1\u00b0 cam margin.");
  EXPECT_TRUE(has_text(
      picked.notes,
      "Head/gasket remove 0.1 mm (thinner gasket / head or deck skim): CR 12.5 \u2192 12.71"));
  EXPECT_TRUE(has_text(
      picked.notes,
      "Porting PPR Motorsport Suzuki Hayabusa Gen2 CNC race head: vendor claim \u2192 +6.6% VE"));
  EXPECT_TRUE(has_text(picked.notes, "Catalog grind picked:"));  // Garage durations not counted
  EXPECT_EQ(
      picked.warnings[0],
      "Web Cam (via APE Race Parts) (W) 70-661 / (B) 70-662: fitment partial \u2014 APE catalog "
      "section is HAYABUSA 2008-2014 (covers 2008-2014 of this 2008-2020 id)");

  // 2016 still falls in the 2008-2020 catalogue bike, so the pick as a whole is accepted, but the
  // grind is listed for 2008-2014 only. Just the grind is dropped, and its cam margin goes with
  // it.
  bike["year"] = 2016;
  const BikeMods late = build_engine_model(bike, nullptr);
  EXPECT_EQ(late.warnings[0],
            "Web Cam (via APE Race Parts) (W) 70-661 / (B) 70-662 is listed for other years only, "
            "so it is "
            "ignored.");
  EXPECT_EQ(late.cam_retard, 0);
  ASSERT_EQ(late.ve_parts.size(), 2u);  // porting, and the Garage durations now count
  EXPECT_EQ(late.ve_parts[0].what, "catalog porting (Gearloom pick)");
  EXPECT_EQ(late.ve_parts[1].what, "cam duration");

  // The same kind of pick is also read from ext.trellan, and the part's label then names that
  // source. For 2003 the bike matches hayabusa-gen1, so the id refused at the start of this test
  // is the right one here.
  Json trellan = {{"make", "Suzuki"}, {"model", "Hayabusa"}, {"year", 2003}};
  trellan["ext"]["trellan"]["camHead"] = {{"bike", "hayabusa-gen1"},
                                          {"grind", "webcam:70-951-70-952"}};
  const BikeMods from_trellan = build_engine_model(trellan, nullptr);
  EXPECT_EQ(from_trellan.ve_parts[0].what, "catalog cams (Trellan pick)");
  EXPECT_NEAR(from_trellan.ve_parts[0].pct, 1.1, 1e-9);
}

TEST(BikeMods, GarageCamsStacksFilterAndExhaust) {
  const BikeMods cams = build_engine_model(
      ravolt({{"engine",
               {{"cams",
                 {{"intake", {{"durationDeg", 300}}}, {"exhaust", {{"durationDeg", 290}}}}}}}}),
      nullptr);
  // The two durations are averaged: (300 + 290) / 2 = 295, ten degrees over the 285 baseline.
  // Those ten degrees give the 1.5 % of airflow and the 0.012 of dilution.
  EXPECT_NEAR(cams.dil_add, 0.012, 1e-12);
  ASSERT_EQ(cams.ve_parts.size(), 1u);
  EXPECT_NEAR(cams.ve_parts[0].pct, 1.5, 1e-12);
  EXPECT_EQ(cams.notes[0],
            "Cams 295\u00b0 average vs a 285\u00b0 literbike baseline 285\u00b0: more top-end "
            "airflow (+1.5% "
            "VE) and more low-rpm overlap dilution.");

  // The same 300° has no effect once durationAtMm is given, since a duration taken at a set lift
  // cannot be compared with the seat-to-seat baseline. Comparing the whole notes vector also
  // proves that no airflow note was added.
  const BikeMods measured = build_engine_model(
      ravolt({{"engine", {{"cams", {{"intake", {{"durationDeg", 300}}}, {"durationAtMm", 1.0}}}}}}),
      nullptr);
  EXPECT_EQ(measured.notes,
            std::vector<std::string>{"Cam durations listed @1 mm: not comparable to "
                                     "seat-to-seat stock figures, so no airflow change is "
                                     "assumed."});

  // A camType of "stock" overrides the listed 300° duration, which would otherwise raise the
  // airflow. The aftermarket case below gives no duration at all and still earns the cam margin of
  // 1.
  const BikeMods stock = build_engine_model(
      ravolt({{"engine", {{"camType", "stock"}, {"cams", {{"intake", {{"durationDeg", 300}}}}}}}}),
      nullptr);
  EXPECT_EQ(stock.notes, std::vector<std::string>{"Garage: stock cams (no airflow change)."});
  const BikeMods aftermarket =
      build_engine_model(ravolt({{"engine", {{"camType", "aftermarket"}}}}), nullptr);
  EXPECT_EQ(aftermarket.cam_retard, 1);

  // Either sign of a short stack is enough. 40 mm counts as short although the class says tall,
  // and the class "short" counts although the length is 60 mm.
  for (const Json& stacks : {Json{{"lengthClass", "tall"}, {"lengthMm", 40}},
                             Json{{"lengthClass", "short"}, {"lengthMm", 60}}}) {
    const BikeMods mods = build_engine_model(ravolt({{"engine", {{"stacks", stacks}}}}), nullptr);
    ASSERT_EQ(mods.ve_parts.size(), 1u);
    EXPECT_EQ(mods.ve_parts[0].what, "short velocity stacks");
  }
  const BikeMods mid =
      build_engine_model(ravolt({{"engine", {{"stacks", {{"lengthClass", "mid"}}}}}}), nullptr);
  EXPECT_EQ(mid.notes, std::vector<std::string>{"Velocity stacks mid: no airflow change assumed."});

  const BikeMods three = build_engine_model(ravolt({{"engine",
                                                     {{"stacks", {{"lengthMm", 30}}},
                                                      {"intake", {{"filterType", "race"}}},
                                                      {"exhaust", {{"type", "full-system"}}},
                                                      {"head", {{"work", "ported"}}}}}}),
                                            nullptr);
  // The factors multiply: 1.01 x 1.02 x 1.03 = 1.061106. The fuel trim is the same gain in
  // percent, 6.1106, rounded to one decimal, which is why the next line can compare it exactly.
  // The ported head appears as a note and brings no factor of its own.
  EXPECT_NEAR(three.ve_mul, 1.01 * 1.02 * 1.03, 1e-12);
  EXPECT_EQ(three.fuel_trim_pct, 6.1);
  EXPECT_TRUE(has_text(three.notes, "Head work 'ported' noted:"));
}

TEST(BikeMods, GeometryCompressionAndRedline) {
  const EngineModel base = preset_model();
  const BikeMods big = build_engine_model(ravolt({{"engine", {{"displacementCc", 1100}}}}), &base);
  // With the stroke unchanged, the bore grows with the square root of the displacement: 76 x
  // sqrt(1100 / 998) = 79.79, rounded to 79.8.
  EXPECT_EQ(big.bore, 79.8);
  EXPECT_TRUE(has_text(big.notes, "Displacement 1100 cc (stock 998): bore taken as 79.8 mm"));
  // 1020 cc is only about 2 % over the stock 998, too little for a bigger bore to be assumed, so
  // the field stays empty. In the case after it, a stated boreMm wins over the bore worked out
  // from 1100 cc.
  EXPECT_FALSE(build_engine_model(ravolt({{"engine", {{"displacementCc", 1020}}}}), &base).bore);
  EXPECT_EQ(
      build_engine_model(ravolt({{"engine", {{"displacementCc", 1100}, {"boreMm", 77}}}}), &base)
          .bore,
      77);

  // The two steps treat a low redline differently. build_engine_model records 5000 as given, but
  // apply_model_overrides does not lay it over the model, which keeps 14000.
  const BikeMods low = build_engine_model({{"redline", 5000}}, nullptr);
  EXPECT_EQ(low.redline, 5000);
  EngineModel model = base;
  apply_model_overrides(model, low, false);
  EXPECT_EQ(model.redline, 14000);
}

TEST(BikeMods, BoostAndNitrous) {
  // One psi is 6.894757 kPa, so 68.94757 kPa is 10 psi. A plain "supercharger" is taken as the
  // centrifugal kind, and with neither a bike redline nor a base model the redline falls back to
  // 12000.
  const BikeMods sc = build_engine_model(
      ravolt(
          {{"engine", {{"forcedInduction", {{"type", "supercharger"}, {"boostKpa", 68.94757}}}}}}),
      nullptr);
  ASSERT_TRUE(sc.fi);
  EXPECT_EQ(sc.fi->kind, "supercharger-centrifugal");
  EXPECT_NEAR(sc.fi->target_psi, 10, 1e-12);
  EXPECT_EQ(sc.fi->redline, 12000);
  // Centrifugal boost rises with the square of rpm over redline, so the peak equals the full
  // target only because the curve is read up to the redline itself.
  EXPECT_NEAR(*sc.peak_boost_psi, 10 * (12000.0 / 12000) * (12000.0 / 12000), 1e-9);
  EXPECT_TRUE(has_text(sc.notes,
                       "supercharger-centrifugal boost from the Garage: peak 10.0 psi on the rpm "
                       "curve; timing pulled 0.93\u00b0/psi at this octane."));
  EXPECT_EQ(sc.warnings.size(), 1u);
  // A turbo with no boost figure yields no forced induction at all, not one with a guessed
  // pressure.
  EXPECT_FALSE(
      build_engine_model(ravolt({{"engine", {{"forcedInduction", {{"type", "turbo"}}}}}}), nullptr)
          .fi);

  // The enabled flag must be a JSON boolean. The string "true" does not switch nitrous on, even
  // with a valid shot.
  Json nitrous = ravolt({{"engine", {{"nitrous", {{"enabled", "true"}, {"shotHp", 50}}}}}});
  EXPECT_FALSE(build_engine_model(nitrous, nullptr).nitrous);
  nitrous["ext"]["ravolt"]["engine"]["nitrous"] = {
      {"enabled", true},
      {"shotHp", 50},
      {"activationRpm", 6000},
      {"progressive", {{"startPct", 30}, {"endPct", 80}, {"rampSec", 2}}}};
  const BikeMods on = build_engine_model(nitrous, nullptr);
  // The progressive controller ends at 80 %, so at most 0.8 of the shot is delivered. Without
  // rampSec, erased below, the progressive settings are not used and the full shot applies.
  EXPECT_EQ(on.nitrous->max_frac, 0.8);
  EXPECT_EQ(on.notes.back(),
            "Nitrous 50 hp above 6000 rpm: timing \u22121\u00b0 per 25 hp while it is on (Nitrous "
            "Express).");
  nitrous["ext"]["ravolt"]["engine"]["nitrous"]["progressive"].erase("rampSec");
  EXPECT_EQ(build_engine_model(nitrous, nullptr).nitrous->max_frac, 1);
}

TEST(BikeMods, WildRedlineStopsThePeakBoostScan) {
  Json bike =
      ravolt({{"engine", {{"forcedInduction", {{"type", "turbo"}, {"peakBoostPsi", 12}}}}}});
  bike["redline"] = 1e300;
  // A scan that followed the redline would not end: CTest's limit stops it.
  const BikeMods mods = build_engine_model(bike, nullptr);
  ASSERT_TRUE(mods.fi);
  // The absurd redline is stored unchanged, so the limit lies in the scan and not in the input. A
  // peak of 0 despite the requested 12 psi is the visible result.
  EXPECT_EQ(mods.fi->redline, 1e300);
  EXPECT_EQ(*mods.peak_boost_psi, 0);  // spool starts at 45 % of the redline, far past the scan
}

// The ratio is 14.13 divided by the fuel's stoichiometric ratio. For E85 that is 85 x 9.0 / 100 +
// 0.15 x 14.7 = 9.855, giving about 1.43 times the flow. Pump gasoline leaves the ratio empty
// instead of storing 1.
TEST(BikeMods, FuelFlowRatioFollowsTheFuelsStoichiometry) {
  const struct {
    const char* type;
    std::optional<double> ratio;
  } cases[] = {
      {"methanol", 14.13 / 6.45},
      {"nitromethane", 14.13 / 3.65},
      {"E85", 14.13 / (85 * 9.0 / 100 + 0.15 * 14.7)},
      {"pump93", std::nullopt},
  };
  for (const auto& c : cases) {
    const BikeMods mods =
        build_engine_model(ravolt({{"engine", {{"fuel", {{"type", c.type}}}}}}), nullptr);
    // Presence is checked first, because value_or(0) on both sides would let a missing ratio pass
    // as equal to 0.
    ASSERT_EQ(mods.fuel_flow_ratio.has_value(), c.ratio.has_value()) << c.type;
    EXPECT_NEAR(mods.fuel_flow_ratio.value_or(0), c.ratio.value_or(0), 1e-12) << c.type;
  }
  // A saved mix result brings its own flowVsBase, and that is used as it stands. 85 % ethanol
  // would give about 1.43 by the formula above, so 1.3 shows that nothing is recomputed.
  Json mix;
  mix["ext"]["loom"]["fuelMix"]["result"] = {{"ethVolPct", 85}, {"flowVsBase", 1.3}};
  EXPECT_EQ(build_engine_model(mix, nullptr).fuel_flow_ratio, 1.3);
}

TEST(BikeMods, OverridesLayFuelAndModsOverTheModel) {
  Json bike =
      ravolt({{"engine", {{"fuel", {{"type", "E85"}}}, {"exhaust", {{"type", "slip-on"}}}}}});
  bike["ext"]["loom"]["chamber"] = "tumble";
  const BikeMods mods = build_engine_model(bike, nullptr);

  EngineModel model = preset_model();
  // With false as the last argument the bike's fuel replaces the model's gas93. The stoichiometric
  // value is then the fuel table's 9.8, not the 9.855 behind the flow ratio.
  apply_model_overrides(model, mods, false);
  EXPECT_EQ(model.fuel_key, "e85");
  EXPECT_EQ(model.stoich, 9.8);
  EXPECT_EQ(model.chamber, "tumble");
  ASSERT_TRUE(model.mods);
  // By default the wideband is read on the gasoline scale, so AFR figures are scaled by 9.8 /
  // 14.7, about 0.667. The reference compression below is the model's own 12.5, as the bike states
  // none.
  EXPECT_NEAR(model.mods->afr_scale, 9.8 / 14.7, 1e-12);
  EXPECT_EQ(model.mods->aki, 100);
  EXPECT_EQ(model.mods->cr_reference, 12.5);

  EngineModel kept = preset_model();
  // With true the model keeps its own fuel key and an AFR scale of 1, yet the bike's octane of 100
  // still reaches the mods.
  apply_model_overrides(kept, mods, true);
  EXPECT_EQ(kept.fuel_key, "gas93");
  EXPECT_EQ(kept.mods->aki, 100);
  EXPECT_EQ(kept.mods->afr_scale, 1);

  // A wideband set to the fuel's own scale needs no conversion, so the factor is 1 although the
  // fuel does change to E85 here.
  bike["ext"]["loom"]["widebandScale"] = "fuel";
  EngineModel own_scale = preset_model();
  apply_model_overrides(own_scale, build_engine_model(bike, nullptr), false);
  EXPECT_EQ(own_scale.mods->afr_scale, 1);
}

}  // namespace
}  // namespace gearloom
