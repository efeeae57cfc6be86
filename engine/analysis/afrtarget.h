// Target-AFR suggestion: sorts every cell of a Target AFR table into a zone
// (idle, full throttle, cruise, the transition between cruise and full
// throttle, other), gives each zone its target AFR, keeps every target inside
// a richest bound and, at high manifold pressure, a lean limit, optionally
// smooths the zone targets once, and moves each cell at most one step per run.
// Also the reading of the suggestion's settings record, the reason text of
// each proposed change, and the JSON form of the outcome.
//
// Cost: a few passes over the table's cells plus one smoothing pass; it
// allocates the zone, desired and proposed grids and nothing else. Nothing
// here throws or keeps state; refusals are Result errors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/result.h"
#include "engine/core/rows.h"

namespace gearloom {

// The settings of one suggestion. AFR values are on the gasoline scale; load
// is kPa for an IAP table and throttle percent for a TPS table.
struct AfrTargetConfig {
  double wot_default = 13.0;  // full-throttle target without a rider's choice
  double wot_min = 12.8;      // richest full-throttle target
  double wot_max = 13.2;      // leanest full-throttle target
  double wot_hot_rpm = 12000.0;
  double wot_hot_afr = 12.8;  // full-throttle target wanted from wot_hot_rpm up
  double wot_kpa = 94.0;      // IAP load from which a cell is full throttle
  double wot_tps = 90.0;      // TPS load from which a cell is full throttle
  double wot_min_rpm = 6000.0;
  double cruise_afr = 14.7;  // cruise target and the leanest a cruise cell keeps
  double cruise_min = 14.2;  // richest a cruise cell keeps
  double cruise_kpa = 60.0;  // highest load of the cruise zone
  std::array<double, 2> cruise_rpm = {2500.0, 7000.0};  // [low, high], both included
  double idle_rpm = 2000.0;                             // rows below never change
  double no_lean_kpa = 80.0;  // IAP load from which no target is leaner than no_lean_afr
  double no_lean_afr = 13.2;
  double richest = 12.5;             // no target is richer (lower) than this
  double step = 0.2;                 // largest change of one cell in one run
  std::optional<double> wot_choice;  // full-throttle target from torque A/B comparisons
  bool smooth = true;                // smooth the zone targets before the limits
};

// The zone of one cell; the codes are fixed.
enum class AfrZone : std::uint8_t { idle = 0, wot = 1, cruise = 2, transition = 3, other = 4 };

using AfrZoneGrid = std::vector<std::vector<AfrZone>>;

// What the load axis of the table measures.
enum class AfrLoadAxis { iap, tps };

struct AfrTargetSuggestion {
  Rows proposed;  // the current table with each cell moved at most one step
  Rows desired;   // zone targets after smoothing and limits
  AfrZoneGrid zones;
  double wot_target = 0.0;
  std::string wot_source;
  std::vector<std::string> notes;
  std::uint64_t cells_changed = 0;
  std::uint64_t cells_step_limited = 0;
};

// What a change's reason is made from; borrowed for the length of one call of
// the approval builder.
struct AfrReasonContext {
  const AfrZoneGrid& zones;
  const Rows& desired;
  double step = 0.0;
};

// The "config" member of the arguments (nullptr when absent): an object with
// every field but wot_choice, or an array of the 19 values in field order
// (wot_choice may be null); unknown keys are ignored. None when absent, null
// or invalid in any way (the caller then uses the defaults).
std::optional<AfrTargetConfig> read_afr_target_config(const Json* value);

// The suggestion for the current values of a table whose rows follow
// `rpm_axis` and whose columns follow `load_axis`. Refuses, naming the
// setting, wot_max below wot_min, cruise_afr below cruise_min when a cell is
// in the cruise zone, and a negative step when a cell lies outside the idle
// zone; also a table whose rows differ in length or outnumber the axes.
Result<AfrTargetSuggestion> suggest_afr_targets(const Rows& current,
                                                const std::vector<double>& rpm_axis,
                                                const std::vector<double>& load_axis,
                                                AfrLoadAxis load, const AfrTargetConfig& config);

// "Idle", "Wot", "Cruise", "Transition", "Other": how reasons name a zone.
const char* afr_zone_display_name(AfrZone zone);

// "idle", "wot", "cruise", "transition", "other": how the result lists them.
const char* afr_zone_key(AfrZone zone);

// "{zone} zone: toward {desired:.2} (±{step:.1} per pass)" for one cell.
std::string afr_target_change_reason(const AfrReasonContext& context, std::size_t row,
                                     std::size_t col);

// {cells_changed, cells_step_limited, desired, notes, wot_source, wot_target,
// zones}.
Json afr_target_result_to_json(const AfrTargetSuggestion& suggestion);

}  // namespace gearloom
