// A small valid tune-session document (schema /2, advances allowed) for the
// writer, validator and request tests to bend one member at a time.
#pragma once

#include "engine/session/tune_session.h"

namespace gearloom::testing {

// Builds a tune-session document that passes validation, with small builders for its axes, tables,
// changes and flags. The builders fill neutral values, and make_valid_session then sets what the
// fuel change and the ignition advance need. Members depend on each other: table ids must resolve,
// cells must lie inside the tables and the summary must match the lists, so a test that bends one
// may have to adjust another.
inline AxisOut make_axis(std::string name, Unit unit, std::vector<double> breakpoints) {
  return AxisOut{std::move(name), unit, std::move(breakpoints)};
}

inline TableRef make_table(std::string id, std::string kind, Unit unit) {
  TableRef table;
  table.id = std::move(id);
  table.kind = std::move(kind);
  // Reads table.id because the parameter id has been moved from by now.
  table.label = "Table " + table.id;
  table.unit = unit;
  table.rows = make_axis("rpm", Unit::rpm, {1000.0, 2000.0, 3000.0});
  table.cols = make_axis("tps", Unit::pct, {0.0, 50.0});
  return table;
}

inline ChangeOut make_change(std::string id, std::string table_id, double before, double after) {
  ChangeOut change;
  change.id = std::move(id);
  change.table_id = std::move(table_id);
  // Row 1, column 1 lies inside the 3 by 2 grid that make_table lays out.
  change.row = 1;
  change.col = 1;
  change.before = before;
  change.after = after;
  change.delta = after - before;
  change.reason = "smoothing";
  return change;
}

inline FlagOut make_flag(std::string id, std::string table_id, double value) {
  FlagOut flag;
  flag.id = std::move(id);
  flag.kind = "etv_backwards";
  flag.table_id = std::move(table_id);
  flag.value = value;
  flag.unit = Unit::pct;
  return flag;
}

inline TuneSession make_valid_session() {
  TuneSession s;
  s.schema = std::string(kTuneSessionSchemaV2);
  s.session_id = "s-20240101T000000Z";
  s.created_at = "2024-01-01T00:00:00Z";
  s.app = AppInfo{"gearloom", "0.1.3", "engine-0.1.3"};
  s.bike.platform = "SC82";
  s.bike.model = "CBR1000RR-R";
  s.bike.year = 2021;
  s.bike.profile = ProfileRef{"sc82", "0.2.2"};
  s.sensor = Sensor{"ZT-3", 1, "all_cylinders"};
  s.tables.push_back(make_table("fuel_iap_g1", "fuel_iap", Unit::pct));
  s.tables.push_back(make_table("ign_g1", "ignition", Unit::deg));
  ChangeOut fuel = make_change("fuel-1", "fuel_iap_g1", 50.0, 52.0);
  fuel.reason = "fuel_from_logs";
  // (52 - 50) / 50 is 4 percent, under the pass limit of 8.0 set below. A fuel change without this
  // member is reported as missing.
  fuel.delta_pct = 4.0;
  s.changes.push_back(fuel);
  ChangeOut advance = make_change("ign-2", "ign_g1", 30.0, 30.5);
  advance.reason = "ignition_advance";
  // Base equals before, so step and total are both 0.5. That is exactly the step limit, which is
  // still allowed, and well under the total of 2.0.
  advance.base = 30.0;
  advance.source = "spark_model";
  s.changes.push_back(advance);
  s.flags.push_back(make_flag("etv-3", "fuel_iap_g1", 12.0));
  LogMeta log;
  log.id = "log-1";
  log.source = "wrt_csv";
  log.duration_s = 600.0;
  log.sample_hz = 20.0;
  log.samples_kept = 9000;
  log.samples_total = 12000;
  log.channels = {ChannelOut{"RPM", Unit::rpm}, ChannelOut{"Engine Temp", Unit::degc}};
  s.inputs.logs.push_back(log);
  s.inputs.filters = FiltersOut{60.0, 10.0, 18.0, 80.0, true, true, true, false};
  s.inputs.limits.max_fuel_pct_per_pass = 8.0;
  s.inputs.limits.min_samples_per_cell = 20;
  s.inputs.limits.ignition_never_advance = false;
  s.inputs.limits.ignition_max_step_deg = 0.5;
  s.inputs.limits.ignition_max_total_deg = 2.0;
  // The first two numbers must equal the lengths of the lists above: 2 changes and 1 flag.
  s.summary = Summary{2, 1, 2, 0};
  return s;
}

}  // namespace gearloom::testing
