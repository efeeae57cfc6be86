// What the bike spec view shows of a bike record as it stands: the value of
// every garage-fields-schema field the bike has, named "{ns}:{key}", and
// the bike's label of year, make and model. Values of any kind are shown as
// they are. Pure (the schema is the built-in one).
#pragma once

#include <string>

#include "engine/core/json.h"

namespace gearloom {

// One member per schema field that garage_field finds on the bike, in
// schema order, then "trellan:camHead" and "loom:fuelMix" when present.
Json spec_field_values(const Json& bike);

// The JSON text of the "year" member (none for a missing or null one), the
// make text and the model text, joined by blanks and trimmed.
std::string spec_label(const Json& bike);

}  // namespace gearloom
