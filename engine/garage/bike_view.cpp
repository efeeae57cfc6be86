// Keeping the picked-bike copy and building the bike view.
#include "engine/garage/bike_view.h"

#include <cmath>
#include <optional>
#include <vector>

#include "engine/garage/bike_read.h"
#include "engine/garage/garage_list.h"
#include "engine/garage/gear_check.h"
#include "engine/models/fuel_grade.h"

namespace gearloom {
namespace {

// Keeps the typed copy of the picked bike in step with the Garage and builds the JSON view from
// that copy. refresh_picked_bike must run before garage_mapping_view, which reads only the copy
// and never looks the bike up again. The view joins the bike's fields, its derived ratios, its
// fuel grade and one gearing check per log. Figures that cannot be worked out appear as null.
Json numbers_or_null(const std::optional<std::vector<double>>& numbers) {
  return numbers ? Json(*numbers) : Json(nullptr);
}

// "octane" is the figure of the grade chosen, not the bike's own, while "source" tells where the
// bike's came from. Without a grade the whole entry is null.
Json spark_fuel(const GarageBike& bike) {
  const std::optional<FuelGrade> grade = nearest_fuel_grade(bike.octane);
  if (!grade) return nullptr;
  return {{"fuel_key", grade->key},
          {"octane", std::isfinite(grade->octane) ? Json(grade->octane) : Json(nullptr)},
          {"source", bike.octane_source ? Json(*bike.octane_source) : Json(nullptr)}};
}

// The clusters of an estimate, as answered (2 decimals), checked.
Result<GearCheck> check_estimate(const GarageBike& bike, const GearEstimate& estimate) {
  std::vector<double> measured;
  measured.reserve(estimate.gears.size());
  for (const GearRatio& gear : estimate.gears) measured.push_back(gear.ratio);
  return check_log_gearing(bike, measured);
}

// Estimating and checking can each fail, and either failure becomes an entry with the log's name,
// so the loop over the logs goes on.
Json log_entry(const GarageBike& bike, const ImportedLog& log, const GearConfig& gears) {
  const Result<GearEstimate> estimate = estimate_gear_ratios(log.data, gears);
  if (!estimate) return {{"error", estimate.error()}, {"log", log.data.name}};
  const Result<GearCheck> check = check_estimate(bike, estimate.value());
  if (!check) return {{"error", check.error()}, {"log", log.data.name}};
  return {{"check", write_gear_check(check.value())}, {"log", log.data.name}};
}

}  // namespace

void refresh_picked_bike(GarageState& garage) {
  if (!garage.picked) return;
  if (std::optional<Json> bike = find_garage_bike(garage, *garage.picked)) {
    garage.picked_bike = read_garage_bike(*bike);
    return;
  }
  // Both go together: the view tests only the copy, so one left behind would still be shown as
  // picked.
  garage.picked.reset();
  garage.picked_bike.reset();
}

Json gear_check_value(const GarageBike& bike, const GearEstimate& estimate) {
  const Result<GearCheck> check = check_estimate(bike, estimate);
  if (!check) return {{"error", check.error()}};
  return write_gear_check(check.value());
}

Json garage_mapping_view(const GarageState& garage, std::span<const ImportedLog> logs,
                         const GearConfig& gears, bool spark_fuel_overridden) {
  if (!garage.picked_bike) return {{"note", kPickBikeNote}, {"picked", nullptr}};
  const GarageBike& bike = *garage.picked_bike;
  Json checks = Json::array();
  for (const ImportedLog& log : logs) checks.push_back(log_entry(bike, log, gears));
  Json view = Json::object();
  view["picked"] = bike.id;
  view["spec"] = write_garage_bike(bike);
  // The two lists can differ: with full gearing but no circumference, the ratios are filled and
  // the rpm figures are null.
  view["overall_ratios"] = numbers_or_null(overall_gear_ratios(bike));
  view["expected_rpm_per_kmh"] = numbers_or_null(rpm_per_kmh_by_gear(bike));
  view["spark_fuel"] = spark_fuel(bike);
  view["spark_fuel_overridden"] = spark_fuel_overridden;
  view["gear_check"] = std::move(checks);
  return view;
}

}  // namespace gearloom
