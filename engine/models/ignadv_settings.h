// The settings of one ignition-advance run: step and total advance, knock
// answers, freeze passes, the Spark model's retard and margin, and the
// sample, temperature, AFR, logged-timing and full-throttle gates. A plain
// value copied into each run; nothing of it is kept between runs.
#pragma once

#include <cstdint>

#include "engine/core/json.h"

namespace gearloom {

// Fields in declaration order, which is also the order of the array form.
struct IgnAdvConfig {
  double max_step_adv = 0.5;          // degrees one cell may gain in one pass
  double max_total_adv = 2.0;         // degrees above the base map value
  double knock_retard = 1.0;          // degrees for a knocked cell
  double knock_retard_repeat = 1.5;   // degrees when its knock repeats
  std::uint64_t repeat_events = 3;    // events from which knock counts as repeated
  double neighbor_retard = 0.5;       // degrees for a neighbour of a knocked cell
  std::uint32_t freeze_passes = 2;    // later passes a knocked area stays frozen
  double model_retard_max = 1.0;      // largest retard from the Spark model alone
  double model_margin = 0.5;          // degrees below target before advancing
  std::uint64_t min_samples = 20;     // samples before a cell is judged
  std::uint64_t min_knock_rows = 20;  // knock rows before a cell counts as knock-clean
  double coolant_max = 100.0;         // °C
  double iat_max = 40.0;              // °C
  double afr_tolerance = 0.3;         // AFR from the target
  double logged_vs_map_tol = 0.5;     // degrees of logged timing below the map
  double wot_tps = 90.0;              // % throttle from which a cell is full throttle
  std::uint64_t wot_min_pulls = 3;    // pulls a full-throttle cell needs
  std::uint64_t decimals = 1;         // decimals of proposed values
  double sane_min = -20.0;            // lowest timing a retard may give
};

// The built-in defaults, every field.
IgnAdvConfig default_ign_adv_config();

// The settings under "config" of an operation's arguments: the whole record
// as given (an object naming all 19 fields, or an array of 19 values), or the
// defaults when the member is missing, null or unreadable in any part.
IgnAdvConfig read_ign_adv_config(const Json& args);

}  // namespace gearloom
