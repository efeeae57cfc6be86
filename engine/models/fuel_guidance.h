// Fuel and injector guidance for a bike: how much richer to start the fuel
// tables for its airflow modifications, how much more or less fuel its fuel
// needs than the one the map was tuned on, whether its injectors keep up
// (their duty today scaled by airflow, fuel and boost, against the rider's
// limit), and which AFR scale its wideband reads. Pure functions.
#pragma once

#include "engine/core/json.h"
#include "engine/models/bike_mods.h"

namespace gearloom {

// The duty limit when the rider gives none, percent.
inline constexpr double kDefaultMaxDutyPct = 85.0;

// {"fuel_flow_ratio", "injectors", "lines", "starting_trim_pct"}; the
// injector check reads the bike's loom "injectors.*" fields, "injectors" is
// null without a duty today and a flow rate.
Json fuel_guidance(const Json& bike, const BikeMods& mods);

}  // namespace gearloom
