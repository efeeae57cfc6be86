// "gears.estimate" and "torque.curves": the gear ratios and the relative
// torque curves of every imported log. "gears.estimate" stores a readable
// gear setting; a log that fails answers its sentence in its own entry. With
// a Garage bike picked, each log's ratios are checked against its gearing.
#include "engine/core/args.h"
#include "engine/garage/bike_view.h"
#include "engine/models/gear_estimate.h"
#include "engine/models/torque.h"
#include "engine/ops/api.h"

namespace gearloom {
namespace {

Json log_error(const ImportedLog& log, const std::string& error) {
  return {{"log", log.data.name}, {"error", error}};
}

// {id, name, model} of the picked bike's copy, or null.
Json write_garage_bike_ref(const std::optional<GarageBike>& bike) {
  if (!bike) return nullptr;
  return {{"id", bike->id},
          {"name", bike->name ? Json(*bike->name) : Json(nullptr)},
          {"model", bike->model}};
}

}  // namespace

EngineReply op_gears_estimate(EngineState& state, const Json& args) {
  if (std::optional<GearConfig> config = read_gear_config(find_arg(args, "config"))) {
    state.gear_config = std::move(*config);
  }
  Json logs = Json::array();
  for (const ImportedLog& log : state.logs) {
    Result<GearEstimate> estimate = estimate_gear_ratios(log.data, state.gear_config);
    if (!estimate) {
      logs.push_back(log_error(log, estimate.error()));
      continue;
    }
    const std::optional<GarageBike>& bike = state.garage.picked_bike;
    logs.push_back({{"log", log.data.name},
                    {"result", write_gear_estimate(estimate.value())},
                    {"garage_check", bike ? gear_check_value(*bike, estimate.value()) : nullptr}});
  }
  return EngineReply::of({{"garage_bike", write_garage_bike_ref(state.garage.picked_bike)},
                          {"logs", std::move(logs)}});
}

EngineReply op_torque_curves(EngineState& state, const Json& args) {
  const TorqueConfig config = read_torque_config(find_arg(args, "config")).value_or(TorqueConfig{});
  Json logs = Json::array();
  for (const ImportedLog& log : state.logs) {
    Result<GearEstimate> gears = estimate_gear_ratios(log.data, state.gear_config);
    if (!gears) {
      logs.push_back(log_error(log, gears.error()));
      continue;
    }
    Result<TorqueResult> result = torque_curves(log.data, gears.value(), config);
    if (!result) {
      logs.push_back(log_error(log, result.error()));
      continue;
    }
    logs.push_back({{"log", log.data.name}, {"result", write_torque_result(result.value())}});
  }
  return EngineReply::of({{"logs", std::move(logs)}});
}

}  // namespace gearloom
