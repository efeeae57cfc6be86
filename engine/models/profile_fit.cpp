// The profile fit of a bike and the notes that come with it.
#include "engine/models/profile_fit.h"

#include <optional>
#include <string>

#include "engine/core/fmt.h"
#include "engine/models/camhead_options.h"
#include "engine/models/garage_field.h"
#include "engine/models/preset_match.h"

namespace gearloom {
namespace {

// Decides from make, model and year whether the profile fits a bike, then builds a JSON result
// with notes and warnings. The fit is settled first because the displacement note and the
// missing-profile warning both depend on it. The airflow trim and cam margin notes come from the
// modifications alone and appear for a bike that does not fit as well.
constexpr std::int64_t kFirstProfileYear = 2020;
// Displacements within this range count as the stock 1000 cc.
constexpr double kStockCcLow = 980.0;
// Both limits are inclusive: 999 and 1010 cc give no note, 1011 cc does.
constexpr double kStockCcHigh = 1010.0;

std::string text_member(const Json& bike, const char* name) {
  // An absent member becomes empty text, which cannot match a make or a model, so such a bike
  // simply does not fit.
  return garage_text(bike, "bike", name).value_or("");
}

Json profile_notes(const Json& bike, const BikeMods& mods, bool matched) {
  Json notes = Json::array();
  const std::optional<double> cc = garage_positive(bike, "ravolt", "engine.displacementCc");
  if (matched && cc && (*cc < kStockCcLow || *cc > kStockCcHigh)) {
    notes.push_back(
        fill("{} cc (stock 1000): the profile's axes still apply; expect larger fuel corrections "
             "in the first logs.",
             {fmt_num(*cc)}));
  }
  if (mods.fuel_trim_pct > 0) {
    notes.push_back(fill("Fuel suggestions start from a +{}% airflow trim.",
                         {fmt_fixed(mods.fuel_trim_pct, 1)}));
  }
  if (mods.cam_retard > 0) {
    notes.push_back(fill("Ignition: {}\u00b0 cam margin is held in every loaded cell.",
                         {fmt_num(mods.cam_retard)}));
  }
  return notes;
}

}  // namespace

bool profile_fits_bike(std::string_view make, std::string_view model,
                       std::optional<std::int64_t> year) {
  // The model is compared as a prefix, so "CBR1000RR-R SP" (key "cbr1000rrrsp") fits, while
  // "CBR1000RR" is one "r" short. An unknown year does not rule a bike out.
  return name_key(make) == "honda" && name_key(model).starts_with("cbr1000rrr") &&
         (!year || *year >= kFirstProfileYear);
}

Json profile_fit(const Json& bike, const BikeMods& mods, std::string_view profile_version) {
  const std::optional<std::int64_t> year = read_bike_year(bike);
  const std::string make = text_member(bike, "make");
  const std::string model = text_member(bike, "model");
  const bool matched = profile_fits_bike(make, model, year);
  // A copy, because mods is const; the fit warning is added after those of the modifications.
  Json warnings = mods.warnings;
  if (!matched) {
    warnings.push_back(
        fill("No table profile for {} {} {} yet: only the SC82 (2020+ CBR1000RR-R) profile "
             "ships. Tables still paste, and shapes are learned from your first paste.",
             {year ? fmt_int(*year) : std::string(), make, model}));
  }
  return {{"profile", std::string(profile_version)},
          {"matched", matched},
          {"notes", profile_notes(bike, mods, matched)},
          {"warnings", std::move(warnings)}};
}

}  // namespace gearloom
