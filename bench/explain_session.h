// The tune session the explanation benchmarks measure on: at the limits of
// an explanation request, 24 tables of 20 x 16 cells, up to 400 fuel changes
// spread over them, 200 flags and 12 logs.
#pragma once

#include <string>
#include <utility>

#include "engine/session/tune_session.h"

namespace gearloom::bench {

// Callers fill this with designated initializers, which must follow declaration order, so
// reordering the fields breaks their build.
struct LimitSessionShape {
  int changes = 400;
  int channels_per_log = 24;
  // Added to every breakpoint and to every change's value before it, to
  // lengthen the numbers as they are written.
  double breakpoint_fraction = 0.0;
  double value_fraction = 0.0;
};

// Breakpoints start at one step, not zero: step 650 with count 20 gives 650 to 13000. The fraction
// shifts them all equally, so spacing and ascending order hold.
inline AxisOut limit_axis(std::string name, Unit unit, int count, double step, double fraction) {
  AxisOut out{std::move(name), unit, {}};
  for (int i = 0; i < count; ++i) out.breakpoints.push_back(step * (i + 1) + fraction);
  return out;
}

// Nothing here is random or read from a clock, so equal shapes give equal sessions and runs stay
// comparable. Tables must be filled first, because changes and flags copy their ids from them.
inline TuneSession limit_session(const LimitSessionShape& shape) {
  TuneSession s;
  s.schema = std::string(kTuneSessionSchemaV1);
  s.session_id = "gl_20250307090501";
  s.created_at = "2025-03-07T09:05:01Z";
  s.app = AppInfo{"gearloom", "0.1.3", "engine-0.1.3"};
  s.bike = Bike{"SC82", "CBR1000RR-R", 2021, "38770-MKR-D21", ProfileRef{"sc82", "0.2.2"},
                "3.2",  std::nullopt};
  s.sensor = Sensor{"ZT-3", 1, "all_cylinders"};
  for (int t = 0; t < 24; ++t) {
    s.tables.push_back(TableRef{"fuel_iap_g" + std::to_string(t), "fuel_iap",
                                "Fuel IAP, table " + std::to_string(t), Unit::pct, 1, std::nullopt,
                                limit_axis("rpm", Unit::rpm, 20, 650.0, shape.breakpoint_fraction),
                                limit_axis("iap", Unit::kpa, 16, 6.25, shape.breakpoint_fraction)});
  }
  for (int i = 0; i < shape.changes; ++i) {
    // The base value cycles through 40 to 56. The factor 1.0375 matches the literal 3.75 percent
    // below: 40 becomes 41.5, a delta of 1.5.
    const double before = 40.0 + i % 17 + shape.value_fraction;
    const double after = before * 1.0375;
    // Table, row and column indexes repeat together every 240 changes, the least common multiple
    // of 24, 20 and 16. Change 240 therefore hits the same cell as change 0, though its id
    // differs.
    s.changes.push_back(ChangeOut{"fuel-" + std::to_string(i), s.tables[i % 24].id, i % 20, i % 16,
                                  before, after, after - before, 3.75, "fuel_from_logs", 120 + i,
                                  13.61, 13.1, 3.89, LimitOut{"max_pct_per_pass", 8.0, Unit::pct},
                                  std::nullopt, std::nullopt});
  }
  // With 200 flags the 240 cycle never completes, so each flag has its own cell.
  for (int i = 0; i < 200; ++i) {
    s.flags.push_back(FlagOut{"etv-" + std::to_string(i), "low_samples", s.tables[i % 24].id,
                              i % 20, i % 16, 41.5, Unit::pct, 40.0, 43.0, std::nullopt, true,
                              std::nullopt});
  }
  for (int l = 0; l < 12; ++l) {
    LogMeta log{"log-" + std::to_string(l), "wrt_csv", 3600.0, 20.0, 60000, 72000, {}};
    for (int c = 0; c < shape.channels_per_log; ++c) {
      log.channels.push_back({"Channel " + std::to_string(c), Unit::raw});
    }
    s.inputs.logs.push_back(std::move(log));
  }
  s.inputs.filters = FiltersOut{60.0, 10.0, 18.0, 80.0, true, true, true, false};
  s.inputs.limits = LimitsOut{8.0, 20, 90.0, 2.0, true, std::nullopt, std::nullopt};
  // The change count follows the shape, but 200 and 24 are literals equal to the flag and table
  // loop bounds, so edit them together.
  s.summary = Summary{shape.changes, 200, 24, std::nullopt};
  return s;
}

}  // namespace gearloom::bench
