// Building the bike spec view from the merged Garage list and the state.
#include "engine/ops/bike_setup_view.h"

#include <optional>
#include <string>
#include <vector>

#include "engine/garage/bike_json.h"
#include "engine/garage/edit_json.h"
#include "engine/garage/garage_list.h"
#include "engine/models/bike_mods.h"
#include "engine/models/bike_mods_json.h"
#include "engine/models/camhead_options.h"
#include "engine/models/field_merge.h"
#include "engine/models/fuel_grade.h"
#include "engine/models/fuel_guidance.h"
#include "engine/models/fuel_table.h"
#include "engine/models/garage_field.h"
#include "engine/models/garage_fields.h"
#include "engine/models/preset_match.h"
#include "engine/models/profile_fit.h"
#include "engine/models/spark_presets.h"
#include "engine/models/spark_preview.h"
#include "engine/models/setup_fields.h"

namespace gearloom {
namespace {

// The preset pointer refers to an element of the list given to find_base_engine, so that list must
// outlive this value. When the pointer is null, the model is only a default one and must not be
// used.
struct BaseEngine {
  const Preset* preset = nullptr;
  EngineModel model;
};

// The preset engine that fits the bike, with the fuel grade nearest the
// bike's octane number; no preset when none fits.
BaseEngine find_base_engine(const Json& bike, const std::vector<Preset>& presets) {
  BaseEngine base;
  // A missing year goes in as 0 and a missing make or model as empty text, so an incomplete bike
  // still goes through the match instead of failing.
  base.preset = match_spark_preset(presets, read_bike_year(bike).value_or(0),
                                   garage_text(bike, "bike", "make").value_or(""),
                                   garage_text(bike, "bike", "model").value_or(""));
  if (base.preset == nullptr) return base;
  base.model = engine_model_from_preset(*base.preset, presets.front());
  const std::optional<BikeOctane> octane = read_bike_octane(bike);
  // The grade is looked up from the octane number, and the lines below read that number without
  // testing it again. They rely on no grade being returned when the bike has no octane.
  if (const std::optional<FuelGrade> grade =
          nearest_fuel_grade(octane ? std::optional(octane->octane) : std::nullopt)) {
    base.model = with_fuel(std::move(base.model), grade->key);
    // Set after with_fuel, so the model ends up with the bike's exact number and not one that
    // belongs to the grade.
    base.model.octane = octane->octane;
  }
  return base;
}

// A local bike without a readable id is skipped, so it can never match.
bool is_local_bike(const GarageState& garage, std::string_view id) {
  for (const Json& bike : garage.local) {
    const std::string* local_id = bike_id_text(bike);
    if (local_id != nullptr && *local_id == id) return true;
  }
  return false;
}

// A bike with no pending edits gives an empty array, not null.
Json pending_edits_of(const GarageState& garage, std::string_view id) {
  const auto it = garage.pending.find(std::string(id));
  return it == garage.pending.end() ? Json::array() : write_edits(it->second);
}

}  // namespace

Result<Json> bike_spec_view(const EngineState& state, std::string_view id) {
  const std::optional<Json> bike = find_garage_bike(state.garage, id);
  if (!bike) return make_error("That bike isn't in your Garage or on this PC");
  // Must stay alive to the end of this function, because base.preset points into it and is still
  // read for the spark preview.
  const std::vector<Preset> presets = parse_spark_presets();
  const BaseEngine base = find_base_engine(*bike, presets);
  // Without a fitting preset the modifications are worked out with no base engine, so the effects,
  // fuel guidance and profile fit are still filled in; only the spark preview becomes null.
  const BikeMods mods = build_engine_model(*bike, base.preset != nullptr ? &base.model : nullptr);

  Json view = Json::object();
  view["id"] = std::string(id);
  view["local_only"] = is_local_bike(state.garage, id);
  view["pending"] = pending_edits_of(state.garage, id);
  view["label"] = spec_label(*bike);
  view["values"] = spec_field_values(*bike);
  view["ext_bytes"] = ext_json_bytes(*bike);
  view["max_ext_bytes"] = kMaxExtBytes;
  view["effects"] = write_bike_mods(mods);
  view["fuel_guidance"] = fuel_guidance(*bike, mods);
  view["profile"] = profile_fit(*bike, mods, state.profile.profile_version);
  view["spark_preview"] =
      base.preset != nullptr ? spark_preview(*base.preset, base.model, mods) : Json(nullptr);
  return view;
}

}  // namespace gearloom
