// A small explanation request with every optional member present: one
// table, change, flag and log, for the reader and command tests.
#pragma once

#include "engine/session/explain_request.h"

namespace gearloom::testing {

// Builds one ExplainRequest in memory from fixed values, so two calls give equal requests.
// sample_axis moves its name and points into an AxisOut, and sample_request uses it for both axes
// of its single table before it fills in the rest of the session and the question around it. The
// parts refer to each other by id: the change, the flag and the focus name the table fuel_iap_g1,
// and the focus lists c1 and f1, so an id must be changed in each place together.
inline AxisOut sample_axis(std::string name, Unit unit, std::vector<double> points) {
  return AxisOut{std::move(name), unit, std::move(points)};
}

inline ExplainRequest sample_request() {
  ExplainRequest r;
  TuneSession& s = r.session;
  s.schema = std::string(kTuneSessionSchemaV1);
  // The id carries the same moment as created_at below, to the second.
  s.session_id = "gl_20250307090501";
  s.created_at = "2025-03-07T09:05:01Z";
  s.app = AppInfo{"gearloom", "0.1.3", "engine-0.1.3"};
  s.bike = Bike{"SC82", "CBR1000RR-R", 2021, "38770-MKR-D21", ProfileRef{"sc82", "0.2.2"},
                "3.2",  "LB-2"};
  s.sensor = Sensor{"ZT-3", 1, "all_cylinders"};
  s.tables.push_back(TableRef{"fuel_iap_g1", "fuel_iap", "Fuel IAP", Unit::pct, 1, "race",
                              sample_axis("rpm", Unit::rpm, {2000.0, 4000.5}),
                              sample_axis("iap", Unit::kpa, {20.0, 60.25})});
  // The numbers agree: 40.0 to 41.5 is a step of 1.5, which is 3.75 percent of 40.0, and 13.61
  // lies 3.89 percent above 13.1.
  s.changes.push_back(ChangeOut{"c1", "fuel_iap_g1", 1, 0, 40.0, 41.5, 1.5, 3.75, "fuel_from_logs",
                                120, 13.61, 13.1, 3.89,
                                LimitOut{"max_pct_per_pass", 8.0, Unit::pct}, 39.5, "wrt_csv"});
  s.flags.push_back(FlagOut{"f1", "low_samples", "fuel_iap_g1", 0, 1, 41.5, Unit::pct, 40.0, 43.0,
                            42.0, true, 0.5});
  s.inputs.logs.push_back(LogMeta{
      "log-1", "wrt_csv", 95.5, 20.0, 1800, 1900, {{"RPM", Unit::rpm}, {"AFR", Unit::afr}}});
  s.inputs.filters = FiltersOut{60.0, 10.0, 18.0, 80.0, true, true, true, false};
  s.inputs.limits = LimitsOut{8.0, 20, 90.0, 2.0, true, 1.5, 4.0};
  s.summary = Summary{1, 1, 1, 3};
  r.question = "Why lean?";
  r.focus = Focus{{"c1"}, {"f1"}, "fuel_iap_g1"};
  r.crew_chief = "Doc";
  r.tz = "Europe/Berlin";
  r.attempt = 1;
  r.rejected_numbers = Json::array({1.5});
  return r;
}

}  // namespace gearloom::testing
