// The JSON forms of the spark model's records as the spark operations write
// them: the input record (an EngineModel with its modifications), an
// estimate, and a nine-breakpoint axis. A number that is not finite is
// written as null. Pure functions.
#pragma once

#include <array>

#include "engine/core/json.h"
#include "engine/models/engine_model.h"
#include "engine/models/spark.h"

namespace gearloom {

// The engine figures, the operating point and the fuel; "mods" only when the
// model carries modifications.
Json write_spark_inputs(const EngineModel& model);

// {ve_mul, dil_add, cam_retard, afr_scale, fi, nitrous, aki, cr_reference}.
Json write_spark_mods(const SparkMods& mods);

// Every member of the estimate, unrounded.
Json write_spark_estimate(const SparkEstimate& estimate);

Json write_spark_axis(const std::array<double, 9>& axis);

}  // namespace gearloom
