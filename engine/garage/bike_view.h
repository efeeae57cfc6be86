// The picked bike and its view. The Garage keeps a typed copy of the picked
// bike (what the gear, tire, octane and spark computations read), refreshed
// from the merged list whenever the bikes change. The bike view shows the
// rider what the engine takes from it: its fields, overall gear ratios,
// expected rpm per km/h, the fuel grade the spark model assumes, and per
// imported log whether the log's gearing agrees with the Garage. Each log's
// gear estimate and check stand alone: one that fails gives that log an
// error entry.
#pragma once

#include <span>

#include "engine/core/json.h"
#include "engine/garage/garage.h"
#include "engine/logs/log.h"
#include "engine/models/gear.h"
#include "engine/models/gear_estimate.h"

namespace gearloom {

// The view with no bike picked.
inline constexpr const char* kPickBikeNote =
    "Pick a Garage bike to use its gearing, tire and octane.";

// Re-reads the picked bike from the merged list; a picked id no longer
// found drops the pick and the copy (the current bike record is not the
// Garage's and stays as it was).
void refresh_picked_bike(GarageState& garage);

// The bike view of the picked-bike copy; logs are estimated with `gears`.
Json garage_mapping_view(const GarageState& garage, std::span<const ImportedLog> logs,
                         const GearConfig& gears, bool spark_fuel_overridden);

// The gearing check of a bike against one log's estimate (its ratios as
// answered, 2 decimals): write_gear_check's object, or {"error": sentence}.
Json gear_check_value(const GarageBike& bike, const GearEstimate& estimate);

}  // namespace gearloom
