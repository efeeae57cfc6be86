// The engine record of the spark model: geometry, compression, redline, one
// operating point, the fuel and an optional set of modifications with boost
// and nitrous. Made from a spark preset, overlaid with a Garage bike's
// modifications, and written out by the spark operations as their input.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/json.h"

namespace gearloom {

struct BoostSettings {
  std::string kind;  // "turbo", "twin-turbo", "supercharger-roots", "supercharger-centrifugal"
  double target_psi = 0.0;
  std::optional<double> spool_rpm;
  std::optional<double> full_boost_rpm;
  std::optional<double> spring_psi;
  std::vector<std::pair<double, double>> by_rpm;  // (rpm, psi) in the order entered
  double redline = 0.0;
};

struct NitrousSettings {
  double shot_hp = 0.0;
  std::optional<double> activation_rpm;  // none: always on
  double max_frac = 1.0;                 // largest share of the shot ever delivered
};

struct SparkMods {
  double ve_mul = 1.0;      // airflow multiplier
  double dil_add = 0.0;     // extra charge dilution
  double cam_retard = 0.0;  // degrees taken off
  double afr_scale = 1.0;   // logged AFR to the fuel's own AFR
  std::optional<BoostSettings> fi;
  std::optional<NitrousSettings> nitrous;
  double aki = 93.0;          // octane for the boost timing factor
  double cr_reference = 8.0;  // compression before head work
};

struct EngineModel {
  double bore = 0.0;    // mm
  double stroke = 0.0;  // mm
  double cr = 0.0;
  double cyl = 0.0;
  double redline = 0.0;  // rpm
  double rpm = 0.0;
  double tps = 0.0;     // %
  double afr = 0.0;     // as the wideband reports it
  double iat = 0.0;     // °C
  double ect = 0.0;     // °C
  double baro = 0.0;    // kPa
  double boost = 0.0;   // kPa added to the charge
  double safety = 0.0;  // degrees
  double octane = 0.0;
  double stoich = 0.0;
  std::string fuel_key;
  std::string chamber;
  std::optional<double> idle_rpm;
  std::optional<double> idle_deg;
  std::optional<double> cap_src;
  std::optional<double> cap_src_rpm;
  std::optional<SparkMods> mods;
};

// A deep copy (the records own their texts and lists).
EngineModel copy_engine_model(const EngineModel& model);

// "by_rpm": [[rpm, psi], ...], a non-finite number as null.
Json write_boost_points(const std::vector<std::pair<double, double>>& points);
// "fi" and "nitrous": the records as objects, absent ones as null.
Json write_boost_settings(const std::optional<BoostSettings>& settings);
Json write_nitrous_settings(const std::optional<NitrousSettings>& settings);

// A number for a JSON value: a non-finite one as null.
Json finite_or_null(double value);
Json finite_or_null(const std::optional<double>& value);

}  // namespace gearloom
