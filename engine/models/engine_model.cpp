// Copies and JSON forms of the engine model records.
#include "engine/models/engine_model.h"

#include <cmath>

namespace gearloom {

// Copies engine models and turns their boost and nitrous settings into JSON. The two settings
// writers give null for an absent record and pass each number through finite_or_null, so an
// absent, NaN or infinite number becomes null and its member stays in the object.
EngineModel copy_engine_model(const EngineModel& model) { return model; }

Json finite_or_null(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

Json finite_or_null(const std::optional<double>& value) {
  return value ? finite_or_null(*value) : Json(nullptr);
}

Json write_boost_points(const std::vector<std::pair<double, double>>& points) {
  Json list = Json::array();
  // Points keep the order they were entered in. A non-finite half becomes null inside its own
  // pair, so (3000, NaN) is written as [3000, null] and later points keep their index.
  for (const auto& [rpm, psi] : points) {
    list.push_back(Json::array({finite_or_null(rpm), finite_or_null(psi)}));
  }
  return list;
}

Json write_boost_settings(const std::optional<BoostSettings>& settings) {
  if (!settings) return nullptr;
  return {{"kind", settings->kind},
          {"target_psi", finite_or_null(settings->target_psi)},
          {"spool_rpm", finite_or_null(settings->spool_rpm)},
          {"full_boost_rpm", finite_or_null(settings->full_boost_rpm)},
          {"spring_psi", finite_or_null(settings->spring_psi)},
          {"by_rpm", write_boost_points(settings->by_rpm)},
          {"redline", finite_or_null(settings->redline)}};
}

Json write_nitrous_settings(const std::optional<NitrousSettings>& settings) {
  if (!settings) return nullptr;
  return {{"shot_hp", finite_or_null(settings->shot_hp)},
          {"activation_rpm", finite_or_null(settings->activation_rpm)},
          {"max_frac", finite_or_null(settings->max_frac)}};
}

}  // namespace gearloom
