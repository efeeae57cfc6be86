// The lines and the injector check of the fuel guidance.
#include "engine/models/fuel_guidance.h"

#include <cmath>
#include <optional>
#include <string>

#include "engine/core/fmt.h"
#include "engine/core/round.h"
#include "engine/models/engine_model.h"
#include "engine/models/garage_field.h"

namespace gearloom {
namespace {

// Turns a bike's modifications into advice lines for the rider and a small injector report.
// fuel_guidance asks for each line in a fixed order (airflow, fuel change, injectors, wideband)
// and leaves out those whose condition does not hold. The injector check produces two things at
// once, the report as its return value and its line through a reference, so the two are either
// both present or both absent.
constexpr double kStandardPsi = 14.7;
// Equal to kStandardPsi in value only: this one is an air-fuel ratio, that one a pressure, so they
// must not be merged.
constexpr double kGasolineStoich = 14.7;
// A fuel whose stoich lies further than this from petrol's reads differently
// on a gasoline-scale wideband.
constexpr double kStoichTolerance = 0.3;

std::string airflow_line(const BikeMods& mods) {
  std::string effects;
  for (const ModEffect& effect : mods.ve_parts) {
    if (!effects.empty()) effects += ", ";
    effects += fill("{} +{}%", {effect.what, fmt_fixed(effect.pct, 0)});
  }
  return fill(
      "Airflow mods ({}): start the fuel tables about +{}% richer, then let the log-based fuel "
      "analysis correct it. Never leaner.",
      {effects, fmt_fixed(mods.fuel_trim_pct, 1)});
}

// The ratio is turned into a distance from 1 and a word: 1.35 reads as 35% more, 0.9 as 10% less,
// and exactly 1 as 0% more.
std::string fuel_change_line(double ratio) {
  return fill(
      "Fuel change: about {}% {} fuel by volume than the fuel the map was tuned on (same lambda).",
      {fmt_fixed(std::fabs(ratio - 1) * 100, 0), ratio >= 1 ? "more" : "less"});
}

// The injector check, with its line; none without a duty today and a flow.
std::optional<Json> check_injectors(const Json& bike, const BikeMods& mods,
                                    std::optional<std::string>& line) {
  const std::optional<double> duty = garage_positive(bike, "loom", "injectors.dutyTodayPct");
  const std::optional<double> cc = garage_positive(bike, "loom", "injectors.ccMin");
  // Leaves the line unset, which tells the caller to add no injector line.
  if (!duty || !cc) return std::nullopt;
  const double limit =
      garage_positive(bike, "loom", "injectors.maxDutyPct").value_or(kDefaultMaxDutyPct);
  const std::optional<double> fuel_bar = garage_positive(bike, "loom", "injectors.fuelBar");
  const std::optional<double> rated_bar = garage_positive(bike, "loom", "injectors.ratedBar");
  // Injector flow grows with the square root of pressure, so 4 bar on a 3 bar rating gives about
  // 1.155 times the rated flow. With either pressure missing, the rated flow stands. This factor
  // goes into the reported flow only, not into the duty estimate.
  const double pressure = fuel_bar && rated_bar ? std::sqrt(*fuel_bar / *rated_bar) : 1.0;
  // Air mass is taken to rise with absolute pressure: 7.35 psi of boost over 14.7 gives 1.5.
  const double boost = mods.peak_boost_psi ? 1 + *mods.peak_boost_psi / kStandardPsi : 1.0;
  // Every factor is relative to today and is 1 when unknown. A duty of 50 with airflow 1.1, fuel
  // 1.2 and boost 1.5 comes to 99, over the default limit of 85.
  const double estimate = *duty * mods.ve_mul * mods.fuel_flow_ratio.value_or(1.0) * boost;
  // Decided on the unrounded numbers, while the line shows whole percents. Meeting the limit
  // exactly passes.
  const bool ok = limit >= estimate;
  const std::string shown = fmt_fixed(estimate, 0);
  const std::string shown_limit = fmt_fixed(limit, 0);
  line = ok ? fill("Injectors: peak duty about {}% (limit {}%).", {shown, shown_limit})
            : fill(
                  "Injectors: peak duty would be about {}%, over your {}% limit. Bigger "
                  "injectors, more fuel pressure or the upper injectors are needed before this "
                  "fuel or boost.",
                  {shown, shown_limit});
  return Json{{"duty_today_pct", finite_or_null(*duty)},
              {"duty_estimate_pct", finite_or_null(round_to(estimate, 10))},
              {"max_duty_pct", finite_or_null(limit)},
              {"effective_cc_min", finite_or_null(std::round(*cc * pressure))},
              {"ok", ok}};
}

std::string wideband_line(const BikeMods& mods) {
  const std::string stoich = fmt_fixed(mods.fuel->stoich, 2);
  if (mods.wideband_gasoline_scale) {
    return fill(
        "Your wideband reads gasoline-scale AFR: keep AFR targets on the 14.7 scale (lambda \u00d7 "
        "14.7). This fuel's own stoich is {}:1.",
        {stoich});
  }
  return fill("Your logs read this fuel's own AFR (stoich {}:1): set AFR targets on that scale.",
              {stoich});
}

}  // namespace

Json fuel_guidance(const Json& bike, const BikeMods& mods) {
  Json lines = Json::array();
  if (mods.fuel_trim_pct > 0) lines.push_back(airflow_line(mods));
  if (mods.fuel_flow_ratio) lines.push_back(fuel_change_line(*mods.fuel_flow_ratio));
  std::optional<std::string> injector_line;
  const std::optional<Json> injectors = check_injectors(bike, mods, injector_line);
  if (injector_line) lines.push_back(std::move(*injector_line));
  // The fuel is tested first because wideband_line dereferences it. E50 at 12.0 is 2.7 away from
  // petrol and gets the line; a 14.7 fuel does not.
  if (mods.fuel && std::fabs(mods.fuel->stoich - kGasolineStoich) > kStoichTolerance) {
    lines.push_back(wideband_line(mods));
  }
  return {{"lines", std::move(lines)},
          {"starting_trim_pct", finite_or_null(mods.fuel_trim_pct)},
          {"fuel_flow_ratio", finite_or_null(mods.fuel_flow_ratio)},
          {"injectors", injectors ? *injectors : Json(nullptr)}};
}

}  // namespace gearloom
