// The wide-open-throttle spark preview of a bike: the Spark estimate at a
// few engine speeds for the preset's engine with the bike's modifications
// laid over it, beside the same engine without them (its compression back
// at the reference). Educational figures for the bike setup card. Pure.
#pragma once

#include <array>

#include "engine/core/json.h"
#include "engine/models/bike_mods.h"
#include "engine/models/engine_model.h"
#include "engine/models/spark_presets.h"

namespace gearloom {

// The engine speeds of the preview's rows, in order.
inline constexpr std::array<double, 4> kPreviewRpms = {6000, 9000, 11000, 13000};

// {"note", "preset", "preset_name", "rows"}: per speed {"held", "mods_retard",
// "rpm", "with_mods", "without_mods"}, advances to one decimal. `base` is
// the preset's engine with the bike's fuel; its operating point is kept but
// for the speed and full throttle.
Json spark_preview(const Preset& preset, const EngineModel& base, const BikeMods& mods);

}  // namespace gearloom
