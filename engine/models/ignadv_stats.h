// What the logs say about each cell of the ignition table: samples binned by
// engine speed and throttle onto the nearest breakpoints, the mean coolant,
// intake-air, AFR and logged timing, knock rows and distinct full-throttle
// pulls. The proposal engine reads nothing else of the logs. Also the
// ignition table's axes from the ECU profile.
//
// Cost: one pass over every sample of every log, each placed by binary
// searches of the two axes (ignadv_axis); a log with pulls sorts its binned samples by time once
// and sweeps them past the pull windows, so pulls cost n log n, not n x pulls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/result.h"
#include "engine/logs/log.h"
#include "engine/models/ignadv_axis.h"
#include "engine/models/knock.h"
#include "engine/tables/profile.h"

namespace gearloom {

struct IgnitionCellStats {
  std::optional<double> coolant;            // °C, mean of finite samples
  std::optional<double> iat;                // °C, mean of finite samples
  std::optional<double> afr;                // mean of plausible samples, when there are enough
  std::optional<double> logged_ign;         // degrees, mean of finite samples
  std::optional<std::string> knock_source;  // key of the last knock row binned here
  std::uint64_t samples = 0;
  std::uint64_t pulls = 0;
  std::uint64_t knock_rows = 0;    // samples with knock information
  std::uint64_t knock_events = 0;  // samples flagged as knock
};

// One row per RPM breakpoint, one cell per TPS breakpoint.
using IgnitionStatsGrid = std::vector<std::vector<IgnitionCellStats>>;

// A full-throttle pull of a log: its id and time window in seconds.
struct IgnitionPull {
  std::uint64_t id = 0;
  double t_start = 0.0;
  double t_end = 0.0;
};

// One imported log as the statistics read it. The caller chooses the knock
// rows (the log's external import before its own knock channels) and finds
// the pulls (none without a gear estimate), in the pull finder's order.
struct IgnitionLogSource {
  const LogData* log = nullptr;
  std::optional<KnockRows> knock;
  std::vector<IgnitionPull> pulls;
};

// The ignition table's breakpoints and where they came from.
struct IgnitionAxes {
  std::vector<double> rpm;
  std::vector<double> tps;
  std::string note;
};

// The grid of `rpm_axis` x `tps_axis` cells over every source. A source
// without engine-speed or throttle channel adds nothing.
IgnitionStatsGrid ignition_cell_stats(const std::vector<IgnitionLogSource>& sources,
                                      const std::vector<double>& rpm_axis,
                                      const std::vector<double>& tps_axis,
                                      std::uint64_t min_samples);

// The knock source key of the first source with knock rows; none otherwise.
std::optional<std::string> run_knock_source(const std::vector<IgnitionLogSource>& sources);

// The axes of the profile's ignition table for a table pasted with `rows` x
// `cols` cells. Refusals: "No ignition table in the profile", "Ignition RPM
// axis unknown", "Ignition axes are {} x {}, table is {} x {}; paste the
// table with its labels".
Result<IgnitionAxes> ignition_axes_from_profile(const EcuProfile& profile, std::uint64_t rows,
                                                std::uint64_t cols);

}  // namespace gearloom
