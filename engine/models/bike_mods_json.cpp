// Writing BikeMods and FuelChoice as JSON.
#include "engine/models/bike_mods_json.h"

#include "engine/models/engine_model.h"

namespace gearloom {
namespace {

// Writes a bike's modifications out as one JSON object. write_bike_mods sets a member for each
// field whether or not it holds anything, and passes the nested values to smaller writers: the
// airflow parts to write_effects, the chamber name to text_or_null, the fuel to write_fuel_choice.
// The inputs are only read, and no state is kept between calls.
Json text_or_null(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

Json write_effects(const std::vector<ModEffect>& effects) {
  // Starts as an array, so a bike without airflow parts gives [] and not null.
  Json out = Json::array();
  for (const ModEffect& effect : effects) {
    out.push_back({{"what", effect.what}, {"pct", finite_or_null(effect.pct)}});
  }
  return out;
}

}  // namespace

Json write_fuel_choice(const std::optional<FuelChoice>& fuel) {
  // Returns a bare null for a bike without a fuel choice, so a reader must test "fuel" itself
  // before looking up its members.
  if (!fuel) return nullptr;
  return {{"eth_pct", finite_or_null(fuel->eth_pct)},
          {"key", fuel->key},
          {"label", fuel->label},
          {"octane", finite_or_null(fuel->octane)},
          {"source", fuel->source},
          {"stoich", finite_or_null(fuel->stoich)}};
}

Json write_bike_mods(const BikeMods& mods) {
  Json out = Json::object();
  out["ve_parts"] = write_effects(mods.ve_parts);
  out["ve_mul"] = finite_or_null(mods.ve_mul);
  out["dil_add"] = finite_or_null(mods.dil_add);
  out["cam_retard"] = finite_or_null(mods.cam_retard);
  out["bore"] = finite_or_null(mods.bore);
  out["stroke"] = finite_or_null(mods.stroke);
  out["cyl"] = finite_or_null(mods.cyl);
  out["cr"] = finite_or_null(mods.cr);
  out["cr_reference"] = finite_or_null(mods.cr_reference);
  out["redline"] = finite_or_null(mods.redline);
  out["chamber"] = text_or_null(mods.chamber);
  out["fuel"] = write_fuel_choice(mods.fuel);
  out["wideband_gasoline_scale"] = mods.wideband_gasoline_scale;
  out["fi"] = write_boost_settings(mods.fi);
  out["peak_boost_psi"] = finite_or_null(mods.peak_boost_psi);
  out["nitrous"] = write_nitrous_settings(mods.nitrous);
  out["fuel_trim_pct"] = finite_or_null(mods.fuel_trim_pct);
  out["fuel_flow_ratio"] = finite_or_null(mods.fuel_flow_ratio);
  out["notes"] = mods.notes;
  out["warnings"] = mods.warnings;
  return out;
}

}  // namespace gearloom
