// Which spark preset fits a bike: a preset's name read as make, model and
// model years ("Honda CBR1000RR (2017–19)"), and the search of the preset
// list for a bike's year, make and model. Presets whose name says "sourced"
// rank above the others. Pure functions; nothing here fails.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/core/json.h"
#include "engine/models/spark_presets.h"

namespace gearloom {

struct PresetBikeMatch {
  std::optional<std::int64_t> year_from;
  std::optional<std::int64_t> year_to;
  std::string make;
  std::string model;
};

// The name key makes and models are compared by: ASCII lower case without
// blanks, "-" and "/" ("ZX-10R/RR" is "zx10rrr").
std::string name_key(std::string_view text);

// The bike a preset's name describes.
PresetBikeMatch parse_preset_label(std::string_view name);

// One year text: a whole decimal number with an optional sign. 100 or more
// is the year; a smaller value is a short year in the century of the year
// read before it, else in the 2000s. None for anything else.
std::optional<std::int64_t> parse_label_year(std::string_view text,
                                             std::optional<std::int64_t> year_before);

// The best preset for the bike, or none: walks the list in order; a later
// match wins only with a higher rank. A bike without a year fits only a
// preset that names no years.
const Preset* match_spark_preset(std::span<const Preset> presets, std::optional<std::int64_t> year,
                                 std::string_view make, std::string_view model);

// {make, model, year_from, year_to}, a missing year as null.
Json write_preset_bike_match(const PresetBikeMatch& match);

}  // namespace gearloom
