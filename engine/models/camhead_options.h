// Cam/head options: matching a Garage bike to a catalogue bike by make,
// model keys and model year, and the options the page offers for it (grinds
// that fit the year, grinds listed for other years, stock compression, head
// cuts and porting claims), each with a ready label.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/json.h"
#include "engine/models/camhead_catalog.h"

namespace gearloom {

// The match key of a name: lower-cased, only ASCII letters and digits kept
// (U+0130 and U+212A lower-case to "i" and "k"; other non-ASCII is dropped).
std::string compact_key(std::string_view text);

// The catalogue bike for a make (empty matches any), a model and a year:
// with a year the first candidate whose years hold it, without a year the
// only candidate; nullptr otherwise.
const CatBike* find_catalog_bike(std::string_view make, std::string_view model,
                                 std::optional<std::int64_t> year);

// {"bike", "cuts", "grinds", "hidden", "name", "porting", "stock_cr"}.
Json list_camhead_options(const CatBike& bike, std::optional<std::int64_t> year);

// The answer when no catalogue bike matches: {"bike": null, "note": ...}.
Json camhead_no_match();

// A bike record's model year: its "year" when that is a JSON integer within
// 64 signed bits (a float or a larger number is no year).
std::optional<std::int64_t> read_bike_year(const Json& bike);

}  // namespace gearloom
