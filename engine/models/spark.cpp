// The spark model: load, charge, flame speed and burn time, ignition delay,
// MBT, knock, cap and taper, and the region that decides the advance.
#include "engine/models/spark.h"

#include <algorithm>
#include <cmath>

#include "engine/models/fuel_table.h"

namespace gearloom {
namespace {

// Estimates spark advance in crank degrees from an engine's operating point. spark_by_region runs
// one chain in which each step feeds the next: load, charge state, burn and delay times, MBT,
// knock retard, cap and taper, then the throttle region. estimate_spark runs that chain once
// without modifications; with them it runs it for the modified engine and, on open throttle, again
// for a comparison engine, whose advance is the upper limit.
constexpr double kKpaPerPsi = 6.894757;
constexpr double kAtmKpa = 101.325;

// A NaN passes through unchanged, since both comparisons with it are false.
double clamp(double x, double low, double high) { return std::min(std::max(x, low), high); }

double square(double x) { return x * x; }

struct Chamber {
  double turbulence = 1.0;
  double flame_path = 0.36;  // fraction of the bore
  // Degrees taken off the fixed 8 that the MBT formula subtracts, so 1.0 raises MBT by one degree.
  double fixed_retard_less = 0.0;
};

Chamber chamber_of(const std::string& kind) {
  if (kind == "twovalve") return {0.78, 0.46, 0.0};
  if (kind == "dualplug") return {1.05, 0.24, 1.0};
  if (kind == "tumble") return {1.18, 0.33, 0.0};
  // An unknown kind gets the default chamber.
  return {};
}

// The smaller of a and b, or a alone when b is not a number.
double min_or_first(double a, double b) { return std::isnan(b) ? a : std::min(a, b); }

// The advance the soft cap lets through: it approaches the cap, never passes it.
double soft_cap(double advance, double cap) {
  // The curve joins the straight part at cap - 8 with the same value and slope. With a cap of 40,
  // an advance of 32 is unchanged and 40 becomes 40 - 8/e, about 37.1.
  if (advance > cap - 8) return cap - 8 * std::exp(-(advance - (cap - 8)) / 8);
  return advance;
}

void set_closed_throttle(SparkEstimate& est, const EngineModel& m) {
  const double idle = m.idle_rpm && *m.idle_rpm != 0 ? *m.idle_rpm : 1200.0;
  const double idle_deg = m.idle_deg.value_or(10.0);
  const double high = std::min(14 + idle_deg, 28.0);
  double advance = 0.0;
  // The three bands meet without a step. With idle at 1200 rpm and 10 degrees, the advance is 10
  // up to 1500 rpm, 13 at 1750 and 16 at 2000, then gains one degree per 1000 rpm up to 24.
  if (m.rpm <= idle + 300) {
    advance = idle_deg;
    est.mode = "closed throttle: idle band";
  } else if (m.rpm < idle + 800) {
    const double target = std::min(high, 6 + idle_deg);
    advance = idle_deg + (target - idle_deg) * (m.rpm - (idle + 300)) / 500;
    est.mode = "closed throttle: idle to overrun transition";
  } else {
    advance = std::min(high, 6 + idle_deg + std::max(0.0, m.rpm - (idle + 800)) / 1000);
    est.mode = "closed throttle: overrun / decel (modeled)";
  }
  // The cap is a hard limit here, and neither the taper nor the safety margin is taken off.
  est.rec = std::max(min_or_first(advance, est.cap), -4.0);
  est.safety_applied = 0.0;
  est.closed_throttle = true;
}

}  // namespace

SparkEstimate spark_by_region(const EngineModel& m, double ve_mul, double dil_add) {
  SparkEstimate est;
  // Load.
  const double thr = clamp(m.tps / 100, 0, 1);
  // A bell curve that peaks at 1.0 at 72% of redline: 7200 rpm for a redline of 10000.
  const double ve_curve =
      0.62 + 0.38 * std::exp(-square((m.rpm / std::max(m.redline, 8000.0) - 0.72) / 0.32));
  // Manifold pressure in atmospheres. The closed throttle still passes 28% of the ambient pressure
  // and the full throttle all of it, so full throttle at 101.325 kPa without boost gives 1.0.
  const double p_man = m.boost / kAtmKpa + (0.28 + 0.72 * std::pow(thr, 0.72)) * m.baro / kAtmKpa;
  const double load = clamp(ve_curve * ve_mul * p_man, 0.08, 1.6);
  // Load can reach 1.6 under boost; without this limit the term 1 - load_c would turn negative and
  // pull the dilution below its base.
  const double load_c = std::min(load, 1.0);
  const double p_in = std::max(p_man, 0.2);
  est.load = load;

  // Fuel and chamber.
  const FuelProperties fuel = fuel_properties(m.fuel_key);
  const Chamber chamber = chamber_of(m.chamber);
  // Above 1 is rich: a stoichiometric ratio of 14.7 at an AFR of 13 gives about 1.13. The floor of
  // 8 keeps a zero AFR out of the division.
  const double phi = m.stoich / std::max(m.afr, 8.0);

  // Charge at the spark.
  const double dil = dil_add + 0.035 + 0.14 * (1 - load_c);
  const double t_in =
      273.15 + m.iat + 6 + 20 * load_c + std::max(0.0, 0.08 * (m.ect - 80)) - 0.35 * fuel.cooling_k;
  const double n = 1.3 + 0.02 * load_c;
  const double p_c = p_in * std::pow(m.cr, n);
  const double t_c = t_in * std::pow(m.cr, n - 1);

  // Flame speed and burn time.
  const double sl0 = std::max(0.263 - 0.847 * square(phi - 1.13), 0.04);
  const double alpha = 2.18 - 0.8 * (phi - 1);
  const double beta = -0.16 + 0.22 * (phi - 1);
  // The dilution factor turns negative once dil passes about 0.476, and the outer floor of 0.05
  // keeps the speed positive.
  const double laminar =
      std::max(sl0 * std::pow(std::max(t_c, 350.0) / 298, alpha) *
                   std::pow(std::max(p_c, 0.4), beta) * (1 - 2.1 * dil) * fuel.flame_factor,
               0.05);
  // Mean piston speed in m/s, two strokes per revolution: a 50 mm stroke at 12000 rpm gives 20.
  const double piston = 2 * (m.stroke / 1000) * m.rpm / 60;
  const double turbulent =
      1.55 * chamber.turbulence * std::pow(std::max(piston, 1.0), 0.92) * (0.82 + 0.18 * load_c);
  // Seconds. The MBT formula multiplies times by 6 * rpm, which is 360 degrees per turn over 60
  // seconds, so 1 ms at 10000 rpm is 60 degrees.
  const double burn =
      0.48 * chamber.flame_path * (m.bore / 1000) / std::max(laminar + turbulent, 1.5);

  // Ignition delay.
  const double tau = 0.00021 * std::pow(p_c / 20, -0.38) * std::pow(t_c / 700, -0.7) *
                     (1 + 0.45 * std::fabs(phi - 1.08)) * (1 + 1.1 * dil) *
                     std::pow(15 / std::max(piston, 3.0), 0.85);

  // MBT.
  double base = 6 * m.rpm * tau + 6 * m.rpm * burn -
                (8 + 2.2 * std::max(0.0, load - 0.55) - chamber.fixed_retard_less);
  // The reduction fades to nothing at 2200 rpm, so there is no step there. At 1100 rpm and 10%
  // throttle it is 0.55 * 18 * 0.5, about 5 degrees.
  if (m.rpm < 2200) base -= 0.55 * (28 - std::min(m.tps, 10.0)) * (2200 - m.rpm) / 2200;
  est.mbt = base + clamp(0.06 * (90 - m.ect), -3, 4) + clamp(0.04 * (30 - m.iat), -2, 3);

  // Knock.
  const double mixture = phi >= 1.05 ? 1 / (1 + 0.35 * (phi - 1.05)) : 1 + 0.25 * (1.05 - phi);
  est.knock = (1 + 0.012 * std::max(0.0, m.iat - 35)) * (93 / std::max(m.octane, 80.0)) *
              (m.cr / 13) * std::min(load, 1.25) * std::pow(p_c / 26, 0.72) * (t_c / 740) *
              mixture * fuel.knock_factor;
  // An index up to 0.9 costs nothing, and each 0.1 above it costs 1.6 degrees.
  est.knock_retard = std::max(0.0, 16 * (est.knock - 0.9));
  est.klsa = est.mbt - est.knock_retard;

  // Cap, taper and safety.
  est.cap_sourced = m.cap_src.has_value();
  est.cap = m.cap_src ? *m.cap_src
                      : 24 + 0.7 * m.bore * chamber.flame_path / std::sqrt(chamber.turbulence);
  const double h_load = std::max(0.0, 2 * (load - 0.5));
  const double v = h_load > 1 ? 5.0 : 1.5 + 3.5 * h_load;
  // The taper starts at 75% of redline and reaches its full size v at redline along a smooth
  // S-curve. With a redline of 12000, 10500 rpm gives h_rev 0.5 and half of v.
  const double h_rev = clamp(4 * (m.rpm / std::max(m.redline, 6000.0) - 0.75), 0, 1);
  est.taper = v * square(h_rev) * (3 - 2 * h_rev);
  // The safety margin comes off before the soft cap and the taper after it, so near the cap the
  // margin is partly absorbed while the taper counts in full.
  const double advance = soft_cap(min_or_first(est.mbt, est.klsa) - m.safety, est.cap);

  // Region.
  if (m.tps <= 0) {
    // The advance worked out above is dropped, but MBT, knock, cap and taper stay in the estimate.
    set_closed_throttle(est, m);
    return est;
  }
  est.rec = std::max(advance - est.taper, -4.0);
  est.safety_applied = m.safety;
  est.closed_throttle = false;
  if (est.knock_retard > 2.5) {
    est.mode = "knock-limited: timing held short of MBT";
  } else if (m.rpm < 2000 && m.tps < 12) {
    est.mode = "idle / off-idle stability region";
  } else {
    est.mode = "near MBT";
  }
  return est;
}

SparkEstimate estimate_spark(const EngineModel& m) {
  if (!m.mods) return spark_by_region(m, 1.0, 0.0);
  const SparkMods& mods = *m.mods;
  EngineModel modified = m;
  modified.mods.reset();
  modified.afr = m.afr * mods.afr_scale;

  const bool open = m.tps > 0;
  // Boost and nitrous count only with the throttle open.
  const double boost_psi = open && mods.fi ? boost_psi_at(*mods.fi, m.rpm) : 0.0;
  double nitro = 0.0;
  if (open && mods.nitrous &&
      (!mods.nitrous->activation_rpm || m.rpm >= *mods.nitrous->activation_rpm)) {
    nitro = mods.nitrous->shot_hp * mods.nitrous->max_frac;
  }

  // The copy has to be taken after the AFR scaling and before the boost is added: the comparison
  // engine keeps the scaled mixture and the base boost, but runs the reference compression ratio.
  EngineModel stock = modified;
  stock.cr = mods.cr_reference;
  modified.boost = m.boost + kKpaPerPsi * boost_psi;

  SparkEstimate result = spark_by_region(modified, mods.ve_mul, mods.dil_add);
  // On closed throttle the idle and overrun advance stands, without modification retard or
  // comparison.
  if (result.closed_throttle) return result;

  // 91 gives 1.0 and 100 about 0.70; a lower octane does not raise the factor above 1.
  const double aki_factor = clamp(1 - 0.0333 * (mods.aki - 91), 0.3, 1);
  // One degree per 25 hp of nitrous and up to one per psi of boost: 50 hp, 6 psi at 91 octane and
  // no cam margin give 8 degrees.
  result.mods_retard = nitro / 25 + boost_psi * aki_factor + mods.cam_retard;
  result.rec = std::max(result.rec - result.mods_retard, -4.0);

  const SparkEstimate without_mods = spark_by_region(stock, 1.0, 0.0);
  // If the modified engine came out at 33 degrees and the comparison at 31, the result is 31 with
  // 2 recorded as held back.
  if (result.rec > without_mods.rec) {
    result.held_at_no_mods = result.rec - without_mods.rec;
    result.rec = without_mods.rec;
  }
  return result;
}

double boost_psi_at(const BoostSettings& fi, double rpm) {
  double peak = std::max(fi.target_psi, 0.0);
  // The wastegate spring sets the least peak, but a target of zero or less means no boost whatever
  // the spring.
  if (fi.spring_psi && peak > 0) peak = std::max(*fi.spring_psi, peak);

  // A table replaces the peak and the spool ramp altogether. Its points must be in rising rpm
  // order, and the end values hold beyond the ends: with 4 psi at 4000 and 8 psi at 8000, 5000 rpm
  // gives 5 and 9000 gives 8.
  if (!fi.by_rpm.empty()) {
    const auto& points = fi.by_rpm;
    double psi = points.back().second;
    if (rpm <= points.front().first) {
      psi = points.front().second;
    } else {
      for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const auto& [low_rpm, low_psi] = points[i];
        const auto& [high_rpm, high_psi] = points[i + 1];
        if (high_rpm < rpm) continue;
        const double span = high_rpm - low_rpm;
        psi = span > 0 ? low_psi + (high_psi - low_psi) * (rpm - low_rpm) / span : high_psi;
        break;
      }
    }
    return std::max(psi, 0.0);
  }

  const double red = fi.redline > 0 ? fi.redline : 12000.0;
  double onset = 0.45;
  double full_fraction = 0.65;
  if (fi.kind == "twin-turbo") {
    onset = 0.4;
    full_fraction = 0.6;
  } else if (fi.kind == "supercharger-roots") {
    onset = 0.1;
    full_fraction = 0.25;
  } else if (fi.kind == "supercharger-centrifugal" && !fi.spool_rpm && !fi.full_boost_rpm) {
    // Boost follows the square of speed, so half of redline gives a quarter of the peak. A given
    // spool or full-boost speed selects the straight ramp below instead.
    return std::max(peak * std::min(1.0, square(rpm / red)), 0.0);
  }
  const double spool = fi.spool_rpm.value_or(onset * red);
  double full = fi.full_boost_rpm.value_or(std::max(spool + 1, full_fraction * red));
  // Full boost is kept above the spool speed so that the ramp does not divide by zero. With the
  // defaults and a redline of 12000 the ramp runs from 5400 to 7800 rpm, and 6600 gives half of
  // the peak.
  if (!(full > spool)) full = spool + 1;
  if (rpm <= spool) return 0.0;
  if (rpm >= full) return peak;
  return std::max(peak * (rpm - spool) / (full - spool), 0.0);
}

}  // namespace gearloom
