// Resolving the spark model's inputs from the engine state.
#include "engine/ops/spark_inputs.h"

#include <algorithm>
#include <optional>

#include "engine/core/fmt.h"
#include "engine/garage/garage_list.h"
#include "engine/models/bike_mods.h"
#include "engine/models/fuel_choice.h"
#include "engine/models/fuel_grade.h"
#include "engine/models/fuel_table.h"
#include "engine/models/preset_match.h"

namespace gearloom {
namespace {

// Builds the spark model in layers, each laid over the one before: the preset, the fuel, the
// Garage bike's modifications, then the safety margin. A choice made by hand takes precedence over
// what the bike would give, and only the choice of the preset can fail here. The sentence about
// the fuel is worked out separately from the same state, so a change to the order of fuel choices
// has to be made in both places.
constexpr double kMaxSafetyMargin = 10.0;

// The record of the picked Garage bike in the merged Garage list (its
// pending edits applied); none when nothing is picked or the id is gone.
std::optional<Json> find_picked_bike_record(const EngineState& state) {
  if (!state.garage.picked) return std::nullopt;
  return find_garage_bike(state.garage, *state.garage.picked);
}

Result<Preset> choose_preset(const EngineState& state, std::span<const Preset> presets) {
  if (state.spark_preset) {
    for (const Preset& preset : presets) {
      if (preset.id == *state.spark_preset) return preset;
    }
    // An unknown hand-picked id ends here and does not fall back to matching the bike, so the
    // rider never gets a different preset unnoticed.
    return make_error(fill("No Spark preset '{}'", {*state.spark_preset}));
  }
  const BikeFields& bike = state.bike;
  if (const Preset* matched = match_spark_preset(presets, bike.year, bike.make, bike.model)) {
    return *matched;
  }
  // The year carries its own trailing space, so the sentence reads "for 2022 Honda ..." with a
  // year and "for Honda ..." without one, with no double gap.
  const std::string year = bike.year ? fmt_int(*bike.year) + " " : std::string();
  return make_error(fill("No Spark model preset for {}{} {}; pick one in M4 > Spark model",
                         {year, bike.make, bike.model}));
}

// The picked bike's octane, from its typed copy.
std::optional<double> picked_bike_octane(const EngineState& state) {
  const std::optional<GarageBike>& bike = state.garage.picked_bike;
  return bike ? bike->octane : std::nullopt;
}

void set_fuel(EngineModel& model, const EngineState& state) {
  if (state.spark_fuel) {
    model = with_fuel(std::move(model), *state.spark_fuel);
    // Leaving here keeps the bike's octane from overwriting the fuel chosen by hand.
    return;
  }
  const std::optional<double> octane = picked_bike_octane(state);
  if (const std::optional<FuelGrade> grade = nearest_fuel_grade(octane)) {
    model = with_fuel(std::move(model), grade->key);
    // The grade is only the nearest one, so the bike's exact octane is put back after with_fuel.
    // Reading it relies on nearest_fuel_grade giving no grade for an empty octane.
    model.octane = *octane;
  }
}

void lay_garage_mods(EngineModel& model, const EngineState& state) {
  // A preset picked by hand stands without the bike's modifications, even when a Garage bike is
  // picked.
  if (state.spark_preset || !state.garage.picked) return;
  const std::optional<Json> bike = find_picked_bike_record(state);
  if (!bike) return;
  // The modifications are worked out against the model with its fuel already set, so this step has
  // to follow set_fuel.
  const BikeMods mods = build_engine_model(*bike, &model);
  apply_model_overrides(model, mods, state.spark_fuel.has_value());
}

bool is_garage_fuel_source(const FuelChoice& choice) {
  // The match is on the opening words of the source text, so rewording them where the choice is
  // made changes which sentence the rider sees.
  return choice.source.starts_with("Fuel Mix") || choice.source.starts_with("Garage fuel");
}

}  // namespace

Result<SparkInputs> resolve_spark_inputs(const EngineState& state,
                                         std::span<const Preset> presets) {
  Result<Preset> preset = choose_preset(state, presets);
  if (!preset) return std::move(preset).take_error();
  // The first preset is passed along whichever one was chosen, so the order of the list matters
  // and the list must not be empty.
  EngineModel model = engine_model_from_preset(preset.value(), presets.front());
  set_fuel(model, state);
  lay_garage_mods(model, state);
  // Comes last so that the rider's margin replaces whatever the layers before left: 12 becomes 10
  // and -1 becomes 0. Without a choice the model keeps its own.
  if (state.spark_safety) model.safety = std::clamp(*state.spark_safety, 0.0, kMaxSafetyMargin);
  return SparkInputs{std::move(preset).value(), std::move(model)};
}

Result<SparkInputs> resolve_spark_inputs(const EngineState& state) {
  const std::vector<Preset> presets = parse_spark_presets();
  return resolve_spark_inputs(state, presets);
}

std::string spark_fuel_source(const EngineState& state) {
  if (state.spark_fuel) return fill("Spark tab: {}", {*state.spark_fuel});
  if (state.garage.picked) {
    const std::optional<Json> bike = find_picked_bike_record(state);
    const std::optional<FuelChoice> choice = bike ? choose_fuel(*bike) : std::nullopt;
    if (choice && is_garage_fuel_source(*choice)) {
      return fill("Garage bike: {} ({}), octane {}, stoich {}:1, fuel model {}",
                  {choice->label, choice->source, fmt_fixed(choice->octane, 1),
                   fmt_fixed(choice->stoich, 2), choice->key});
    }
  }
  const std::optional<GarageBike>& copy = state.garage.picked_bike;
  const std::optional<double> octane = picked_bike_octane(state);
  if (const std::optional<FuelGrade> grade = nearest_fuel_grade(octane)) {
    // A grade implies an octane, and the octane came from this typed copy, so both can be read
    // here.
    return fill("Garage bike: octane {} ({}), fuel model {}",
                {fmt_num(*octane), copy->octane_source.value_or(""), grade->key});
  }
  return "default: 93 octane pump gas (no octane in the Garage bike)";
}

}  // namespace gearloom
