// Tests of the spark advance estimate: the worked example, the regions,
// boost by rpm and the modifications.
#include "engine/models/spark.h"

#include <cmath>

#include <gtest/gtest.h>

namespace gearloom {
namespace {

// The engine of the "cbrrrrsm" preset at full throttle.
EngineModel sc82(double rpm, double tps = 100) {
  // Idle figures, cap_src and mods are left at their defaults. Tests that need them set them on
  // the returned copy.
  EngineModel m;
  m.bore = 81;
  m.stroke = 48.5;
  m.cr = 13.2;
  m.cyl = 4;
  m.redline = 14500;
  m.rpm = rpm;
  m.tps = tps;
  m.afr = 13;
  m.iat = 32;
  m.ect = 88;
  m.baro = 101.3;
  m.boost = 0;
  m.safety = 2;
  m.octane = 93;
  m.stoich = 14.7;
  m.fuel_key = "gas93";
  m.chamber = "pentroof";
  return m;
}

TEST(Spark, WorkedExampleToThreeDecimals) {
  // The figures form a chain: mbt less knock_retard is klsa, 40.694 - 2.866 = 37.828, and klsa
  // less taper and the margin of 2 is rec, 35.828. The tolerance of 5e-4 is half a unit in the
  // third decimal.
  const SparkEstimate at9000 = estimate_spark(sc82(9000));
  EXPECT_NEAR(at9000.load, 0.965, 5e-4);
  EXPECT_NEAR(at9000.mbt, 40.694, 5e-4);
  EXPECT_NEAR(at9000.knock, 1.079, 5e-4);
  EXPECT_NEAR(at9000.knock_retard, 2.866, 5e-4);
  EXPECT_NEAR(at9000.klsa, 37.828, 5e-4);
  EXPECT_NEAR(at9000.cap, 44.412, 5e-4);
  EXPECT_NEAR(at9000.taper, 0.0, 5e-4);
  EXPECT_NEAR(at9000.rec, 35.828, 5e-4);
  EXPECT_EQ(at9000.mode, "knock-limited: timing held short of MBT");
  EXPECT_EQ(at9000.safety_applied, 2);
  EXPECT_FALSE(at9000.cap_sourced);

  // Here the same subtraction gives 43.945 - 1.551 - 2.701 - 2 = 37.693, above the expected
  // 36.848, so these terms alone do not make up rec at this speed. The smaller knock retard also
  // changes the mode text.
  const SparkEstimate at13000 = estimate_spark(sc82(13000));
  EXPECT_NEAR(at13000.load, 0.9, 5e-4);
  EXPECT_NEAR(at13000.mbt, 43.945, 5e-4);
  EXPECT_NEAR(at13000.knock_retard, 1.551, 5e-4);
  EXPECT_NEAR(at13000.taper, 2.701, 5e-4);
  EXPECT_NEAR(at13000.rec, 36.848, 5e-4);
  EXPECT_EQ(at13000.mode, "near MBT");
  EXPECT_EQ(at13000.mods_retard, 0);
  EXPECT_EQ(at13000.held_at_no_mods, 0);
}

TEST(Spark, ClosedThrottleSchedule) {
  // An idle_rpm of 0 acts as if none were given, but an idle_deg of 0 is a real setting and must
  // come back as 0 degrees instead of the default 10.
  const struct {
    double rpm;
    std::optional<double> idle_rpm;
    std::optional<double> idle_deg;
    double rec;
    const char* mode;
  } cases[] = {
      {1500, std::nullopt, std::nullopt, 10, "closed throttle: idle band"},
      {1700, std::nullopt, std::nullopt, 12.4, "closed throttle: idle to overrun transition"},
      {5000, std::nullopt, std::nullopt, 19, "closed throttle: overrun / decel (modeled)"},
      {16000, std::nullopt, std::nullopt, 24, "closed throttle: overrun / decel (modeled)"},
      {1500, 0.0, std::nullopt, 10, "closed throttle: idle band"},
      {1000, 1100.0, 0.0, 0, "closed throttle: idle band"},
  };
  for (const auto& c : cases) {
    EngineModel m = sc82(c.rpm, 0);
    m.idle_rpm = c.idle_rpm;
    m.idle_deg = c.idle_deg;
    const SparkEstimate est = estimate_spark(m);
    EXPECT_NEAR(est.rec, c.rec, 1e-9) << c.rpm;
    EXPECT_EQ(est.mode, c.mode);
    EXPECT_TRUE(est.closed_throttle);
    // The safety margin of 2 set in sc82 is not taken off at closed throttle.
    EXPECT_EQ(est.safety_applied, 0);
  }
  EngineModel capped = sc82(5000, 0);
  capped.cap_src = 15;
  // The closed-throttle result is cut to the cap exactly, 19 down to 15, without the rounded
  // approach seen at open throttle.
  EXPECT_EQ(estimate_spark(capped).rec, 15);
  EXPECT_TRUE(estimate_spark(capped).cap_sourced);
  capped.cap_src = std::nan("");
  EXPECT_EQ(estimate_spark(capped).rec, 19);  // r alone when the cap is not a number
}

TEST(Spark, OpenThrottleRegionsCapAndTaper) {
  EngineModel off_idle = sc82(1999, 11.9);
  off_idle.octane = 120;
  EXPECT_EQ(estimate_spark(off_idle).mode, "idle / off-idle stability region");

  EngineModel capped = sc82(9000);
  // Without the cap this engine gets 35.828. A margin of 2 taken off after the cap would leave at
  // most 18, so a result between 19 and 20 shows that the cap acts after the margin and is
  // approached smoothly.
  capped.cap_src = 20;
  const SparkEstimate est = estimate_spark(capped);
  EXPECT_LT(est.rec, 20);
  EXPECT_GT(est.rec, 19);

  const SparkEstimate at_redline = estimate_spark(sc82(14500));
  // At the redline the taper grows with load: 0.5 gives 1.5, 0.9 gives 1.5 + 7 * 0.4 = 4.3, and
  // from 1 on it stays at 5.
  EXPECT_NEAR(at_redline.taper,
              at_redline.load >= 1 ? 5.0 : 1.5 + 3.5 * 2 * (at_redline.load - 0.5), 1e-9);
}

TEST(Spark, BoostByRpm) {
  BoostSettings twin;
  twin.kind = "twin-turbo";
  twin.target_psi = 20;
  twin.redline = 10000;
  // With this redline boost climbs in a straight line from 0 at 4000 to the full 20 at 6000, so
  // 5000 gives half, and then holds.
  EXPECT_EQ(boost_psi_at(twin, 4000), 0);
  EXPECT_EQ(boost_psi_at(twin, 5000), 10);
  EXPECT_EQ(boost_psi_at(twin, 6000), 20);
  EXPECT_EQ(boost_psi_at(twin, 9000), 20);

  BoostSettings centrifugal;
  centrifugal.kind = "supercharger-centrifugal";
  centrifugal.target_psi = 8;
  // A quarter of the target of 8 at 6000 rpm. The redline is left at its default in this case.
  EXPECT_EQ(boost_psi_at(centrifugal, 6000), 2);

  BoostSettings sprung = twin;
  sprung.target_psi = 5;
  sprung.spring_psi = 8;
  // The spring sets the least boost once there is a target, so 5 becomes 8. A target of 0 turns
  // boost off despite the spring.
  EXPECT_EQ(boost_psi_at(sprung, 9000), 8);
  sprung.target_psi = 0;
  EXPECT_EQ(boost_psi_at(sprung, 9000), 0);

  BoostSettings curve = twin;
  // Points by rpm replace the target of 20, and outside their range the nearest point holds, so a
  // single point is a flat line. With several, 5000 lies midway between 2 and 6 and gives 4.
  curve.by_rpm = {{5000, 4}};
  EXPECT_EQ(boost_psi_at(curve, 1000), 4);
  EXPECT_EQ(boost_psi_at(curve, 12000), 4);
  curve.by_rpm = {{4000, 2}, {6000, 6}, {8000, -3}};
  EXPECT_EQ(boost_psi_at(curve, 5000), 4);
  EXPECT_EQ(boost_psi_at(curve, 9000), 0);  // never below 0
}

TEST(Spark, ModificationsOnlyTakeTimingAway) {
  EngineModel plain = sc82(9000);
  plain.mods = SparkMods{};
  // The reference ratio and the octane equal the engine's own, so these mods must change nothing.
  plain.mods->cr_reference = 13.2;
  plain.mods->aki = 93;
  const SparkEstimate same = estimate_spark(plain);
  EXPECT_NEAR(same.rec, estimate_spark(sc82(9000)).rec, 1e-12);

  EngineModel boosted = plain;
  boosted.mods->fi = BoostSettings{"turbo", 10, 1000.0, 2000.0, std::nullopt, {}, 14500};
  boosted.mods->nitrous = NitrousSettings{50, 10000.0, 1.0};  // not on yet at 9000
  boosted.mods->aki = 95;
  const SparkEstimate est = estimate_spark(boosted);
  EXPECT_NEAR(est.mods_retard, 10 * 0.8668, 1e-9);

  boosted.rpm = 10500;
  // Above 10000 rpm the nitrous adds 2 degrees to the 8.668 from boost; the two retards are
  // summed.
  EXPECT_NEAR(estimate_spark(boosted).mods_retard, 2 + 10 * 0.8668, 1e-9);

  EngineModel richer = plain;
  richer.mods->ve_mul = 0.5;  // less charge: less knock, more advance than stock
  const SparkEstimate held = estimate_spark(richer);
  EXPECT_GT(held.held_at_no_mods, 0);
  EXPECT_NEAR(held.rec, estimate_spark(sc82(9000)).rec, 1e-12);

  EngineModel closed = boosted;
  // The engine still runs at 10500 rpm, where boost and nitrous both take timing away at full
  // throttle.
  closed.tps = 0;
  EXPECT_EQ(estimate_spark(closed).mods_retard, 0);

  // With 1 psi the retard equals the octane factor. It is 1 up to 91 and falls by about 0.0333 a
  // point, so 95 gives the 0.8668 used above. At 115 that slope would give about 0.2, but the
  // factor stops at 0.3.
  for (const auto& [aki, factor] : {std::pair{91.0, 1.0}, {80.0, 1.0}, {115.0, 0.3}}) {
    EngineModel m = plain;
    m.mods->cam_retard = 0;
    m.mods->fi = BoostSettings{"turbo", 1, 1000.0, 2000.0, std::nullopt, {}, 14500};
    m.mods->aki = aki;
    EXPECT_NEAR(estimate_spark(m).mods_retard, factor, 1e-9) << aki;
  }
}

}  // namespace
}  // namespace gearloom
