// The field values and the label of the spec view.
#include "engine/models/setup_fields.h"

#include "engine/core/text.h"
#include "engine/models/garage_field.h"
#include "engine/models/garage_fields.h"

namespace gearloom {
namespace {

// Collects the fields a bike record actually has into one flat JSON object, and writes a one-line
// label for the bike. Absent fields are left out instead of being written as null.
void add_value(Json& values, const Json& bike, std::string_view ns, std::string_view key) {
  if (const Json* value = garage_field(bike, ns, key)) {
    values[std::string(ns) + ":" + std::string(key)] = *value;
  }
}

}  // namespace

Json spec_field_values(const Json& bike) {
  Json values = Json::object();
  for (const Section& section : load_garage_fields()) {
    for (const Field& field : section.fields) add_value(values, bike, field.ns, field.key);
  }
  // These two keys are added by name after the schema loop; if the schema listed them too, the
  // same value would just be written again.
  add_value(values, bike, "trellan", "camHead");
  add_value(values, bike, "loom", "fuelMix");
  return values;
}

std::string spec_label(const Json& bike) {
  const Json* year = garage_field(bike, "bike", "year");
  // Each missing part still leaves its joining blank, and the trim removes blanks only at the
  // ends.
  const std::string label = (year != nullptr ? write_json(*year) : std::string()) + " " +
                            garage_text(bike, "bike", "make").value_or("") + " " +
                            garage_text(bike, "bike", "model").value_or("");
  return std::string(trim_ws(label));
}

}  // namespace gearloom
