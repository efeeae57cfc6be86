// JSON writers of the spark model's input record and estimate.
#include "engine/models/spark_json.h"

namespace gearloom {

// Turns the spark model's records into JSON objects, one key per member, under the names the
// members have in C++. Numbers go through finite_or_null because JSON has no literal for NaN or
// infinity, while strings and flags are written as they are. The writer of the input record calls
// the writer of the modifications, which in turn hands the boost and nitrous settings to their own
// writers. The functions share no state and can be called in any order.
Json write_spark_inputs(const EngineModel& model) {
  Json out = {{"bore", finite_or_null(model.bore)},
              {"stroke", finite_or_null(model.stroke)},
              {"cr", finite_or_null(model.cr)},
              {"cyl", finite_or_null(model.cyl)},
              {"redline", finite_or_null(model.redline)},
              {"rpm", finite_or_null(model.rpm)},
              {"tps", finite_or_null(model.tps)},
              {"afr", finite_or_null(model.afr)},
              {"iat", finite_or_null(model.iat)},
              {"ect", finite_or_null(model.ect)},
              {"baro", finite_or_null(model.baro)},
              {"boost", finite_or_null(model.boost)},
              {"safety", finite_or_null(model.safety)},
              {"octane", finite_or_null(model.octane)},
              {"stoich", finite_or_null(model.stoich)},
              {"fuel_key", model.fuel_key},
              {"chamber", model.chamber},
              {"idle_rpm", finite_or_null(model.idle_rpm)},
              {"idle_deg", finite_or_null(model.idle_deg)},
              {"cap_src", finite_or_null(model.cap_src)},
              {"cap_src_rpm", finite_or_null(model.cap_src_rpm)}};
  // Without modifications the key is left out, not written as null, so a reader has to test for
  // its presence.
  if (model.mods) out["mods"] = write_spark_mods(*model.mods);
  return out;
}

Json write_spark_mods(const SparkMods& mods) {
  return {{"ve_mul", finite_or_null(mods.ve_mul)},
          {"dil_add", finite_or_null(mods.dil_add)},
          {"cam_retard", finite_or_null(mods.cam_retard)},
          {"afr_scale", finite_or_null(mods.afr_scale)},
          {"fi", write_boost_settings(mods.fi)},
          {"nitrous", write_nitrous_settings(mods.nitrous)},
          {"aki", finite_or_null(mods.aki)},
          {"cr_reference", finite_or_null(mods.cr_reference)}};
}

// A NaN input gives a NaN estimate, so a null here means that the figure could not be computed,
// not that it is zero.
Json write_spark_estimate(const SparkEstimate& estimate) {
  return {{"rec", finite_or_null(estimate.rec)},
          {"mbt", finite_or_null(estimate.mbt)},
          {"klsa", finite_or_null(estimate.klsa)},
          {"knock", finite_or_null(estimate.knock)},
          {"knock_retard", finite_or_null(estimate.knock_retard)},
          {"load", finite_or_null(estimate.load)},
          {"cap", finite_or_null(estimate.cap)},
          {"cap_sourced", estimate.cap_sourced},
          {"taper", finite_or_null(estimate.taper)},
          {"closed_throttle", estimate.closed_throttle},
          {"safety_applied", finite_or_null(estimate.safety_applied)},
          {"mode", estimate.mode},
          {"mods_retard", finite_or_null(estimate.mods_retard)},
          {"held_at_no_mods", finite_or_null(estimate.held_at_no_mods)}};
}

Json write_spark_axis(const std::array<double, 9>& axis) {
  Json list = Json::array();
  // A value that is not finite still takes its place as null, so the list keeps nine entries and
  // each index still matches its breakpoint.
  for (double value : axis) list.push_back(finite_or_null(value));
  return list;
}

}  // namespace gearloom
