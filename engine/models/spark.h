// The spark advance estimate: for one engine at one operating point, the
// advance for best torque (MBT), how much of it knock allows, an advance cap,
// a taper toward the rev limit and the closed-throttle schedules, and the
// advance recommended. Modifications (boost, nitrous, cams, compression)
// only take timing away: the result never exceeds the same engine without
// them. Pure functions; nothing here fails (a NaN input comes out as NaN).
#pragma once

#include <string>

#include "engine/models/engine_model.h"

namespace gearloom {

struct SparkEstimate {
  double rec = 0.0;           // recommended advance, degrees BTDC
  double mbt = 0.0;           // advance for best torque
  double klsa = 0.0;          // knock-limited advance
  double knock = 0.0;         // knock index; retard starts above 0.9
  double knock_retard = 0.0;  // retard the knock index asks for
  double load = 0.0;          // relative charge
  double cap = 0.0;           // advance cap
  bool cap_sourced = false;   // the cap came from cap_src
  double taper = 0.0;         // retard near the rev limit
  bool closed_throttle = false;
  double safety_applied = 0.0;
  std::string mode;  // the region that decided rec
  double mods_retard = 0.0;
  double held_at_no_mods = 0.0;
};

// The estimate with the model's modifications applied, when it has any.
SparkEstimate estimate_spark(const EngineModel& model);

// The estimate for an airflow multiplier and an added dilution, ignoring
// the model's modifications.
SparkEstimate spark_by_region(const EngineModel& model, double ve_mul, double dil_add);

// Boost in psi at an rpm.
double boost_psi_at(const BoostSettings& fi, double rpm);

}  // namespace gearloom
