// The rows of the spark preview.
#include "engine/models/spark_preview.h"

#include "engine/core/round.h"
#include "engine/models/spark.h"

namespace gearloom {
namespace {

// Builds a table of full-throttle advances with and without the bike's modifications. The
// overrides are laid over a copy of the base engine, and the plain engine is derived from that
// copy, so the two differ only in the modifications and the compression. Both are then estimated
// at each preview speed on fresh copies, which leaves the caller's model untouched.
constexpr double kFullThrottle = 100.0;

constexpr const char* kPreviewNote =
    "Wide-open-throttle Spark estimate, \u00b0 BTDC. Educational estimate: not a timing map; "
    "confirm with knock detection.";

Json tenth(double value) { return finite_or_null(round_to(value, 10)); }

SparkEstimate estimate_at(const EngineModel& model, double rpm) {
  EngineModel point = copy_engine_model(model);
  point.rpm = rpm;
  point.tps = kFullThrottle;
  return estimate_spark(point);
}

}  // namespace

Json spark_preview(const Preset& preset, const EngineModel& base, const BikeMods& mods) {
  EngineModel modded = copy_engine_model(base);
  apply_model_overrides(modded, mods, false);
  EngineModel plain = copy_engine_model(modded);
  // The reference compression is stored inside mods, so it has to be read before the reset on the
  // next line.
  if (plain.mods) plain.cr = plain.mods->cr_reference;
  plain.mods.reset();

  Json rows = Json::array();
  for (const double rpm : kPreviewRpms) {
    const SparkEstimate without = estimate_at(plain, rpm);
    const SparkEstimate with = estimate_at(modded, rpm);
    rows.push_back({{"rpm", static_cast<int>(rpm)},
                    {"without_mods", tenth(without.rec)},
                    {"with_mods", tenth(with.rec)},
                    {"mods_retard", tenth(with.mods_retard)},
                    {"held", with.held_at_no_mods > 0}});
  }
  return {{"preset", preset.id},
          {"preset_name", preset.name},
          {"rows", std::move(rows)},
          {"note", kPreviewNote}};
}

}  // namespace gearloom
