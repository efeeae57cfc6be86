// Garage bikes for the benchmarks, made in memory.
#pragma once

#include "engine/core/fmt.h"
#include "engine/core/json.h"

namespace gearloom::bench {

// A bike made on this PC with a Ravolt dyno sheet of `points` points (about
// 50 bytes each) beside its injectors, bore and stroke.
inline Json dyno_bike_made_here(int index, int points) {
  Json sheet = Json::array();
  for (int p = 0; p < points; ++p) {
    sheet.push_back({{"hp", 60.5 + p}, {"rpm", 4000 + p}, {"tq", 70.25 - p / 100.0}});
  }
  return {{"id", "gl-loyw3v28-" + fmt_int(index)},
          {"make", "Suzuki"},
          {"model", "GSX-R1000"},
          {"name", "Made here " + fmt_int(index)},
          {"updatedAt", 1700000000000 + index},
          {"ext",
           {{"loom", {{"injectors", {{"ccMin", 300}}}, {"updatedAt", 1}, {"v", 1}}},
            {"ravolt",
             {{"engine", {{"boreMm", 81}, {"strokeMm", 48.5}}}, {"dyno", {{"points", sheet}}}}}}}};
}

}  // namespace gearloom::bench
