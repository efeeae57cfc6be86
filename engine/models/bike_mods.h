// What a Garage bike's fields say about its engine: airflow gains (cams,
// stacks, filter, exhaust, catalogue picks), cam dilution and timing margin,
// geometry, compression, rev limit, chamber, fuel, wideband scale, boost and
// nitrous, each with a note for the rider; and laying them over an engine
// model. Missing or unusable fields are skipped; nothing here fails.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/core/json.h"
#include "engine/models/engine_model.h"
#include "engine/models/fuel_choice.h"

namespace gearloom {

struct ModEffect {
  std::string what;
  double pct = 0.0;  // airflow gain in percent
};

struct BikeMods {
  std::vector<ModEffect> ve_parts;
  double ve_mul = 1.0;
  double dil_add = 0.0;
  double cam_retard = 0.0;
  std::optional<double> bore;
  std::optional<double> stroke;
  std::optional<double> cyl;
  std::optional<double> cr;
  std::optional<double> cr_reference;
  std::optional<double> redline;
  std::optional<std::string> chamber;
  std::optional<FuelChoice> fuel;
  bool wideband_gasoline_scale = true;
  std::optional<BoostSettings> fi;
  std::optional<double> peak_boost_psi;
  std::optional<NitrousSettings> nitrous;
  double fuel_trim_pct = 0.0;
  std::optional<double> fuel_flow_ratio;
  std::vector<std::string> notes;
  std::vector<std::string> warnings;
};

// The highest rpm the peak-boost scan visits, whatever redline a record holds.
inline constexpr double kBoostScanMaxRpm = 30000.0;

// The modifications of a bike record; `base` is the preset model they will
// be laid over (for the big-bore rule and the boost redline), when known.
BikeMods build_engine_model(const Json& bike, const EngineModel* base);

// Lays the modifications over the model; with `keep_model_fuel` the model
// keeps its fuel.
void apply_model_overrides(EngineModel& model, const BikeMods& mods, bool keep_model_fuel);

}  // namespace gearloom
