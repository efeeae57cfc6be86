// The settings records read from an operation's arguments: the bytes are the
// arguments as the engine tool reads them (a record that names a field twice
// is marked invalid), and every record reader takes its member. A record
// that reads then drives its check over a small fixed table, so that odd
// settings (not-a-number, huge or negative) meet the code they steer. The
// promises checked: smoothing never moves a pinned cell, an ignition
// suggestion is always finite, a target-AFR proposal moves no cell by more
// than one step, every proposal keeps the table's shape, and an
// ignition-advance retard never raises a cell.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/analysis/afrtarget.h"
#include "engine/analysis/etv.h"
#include "engine/analysis/fuel.h"
#include "engine/analysis/ignition.h"
#include "engine/analysis/log_filter.h"
#include "engine/analysis/smooth.h"
#include "engine/core/args.h"
#include "engine/models/ignadv_propose.h"
#include "engine/models/ignadv_settings.h"
#include "tests/fuzz/fuzz_support.h"

using namespace gearloom;

namespace {

// Records sit one level inside the arguments.
constexpr std::size_t kRecordDepth = 2;

const std::vector<double> kRpm = {1000, 2000, 4000, 6000, 9000, 12000};
const std::vector<double> kLoad = {0, 20, 50, 80, 100};

const Rows kTable = {
    {14.7, 14.7, 14.2, 13.6, 13.2}, {14.7, 14.5, 14.0, 13.4, 13.0}, {14.6, 14.4, 13.9, 13.2, 12.9},
    {14.5, 14.2, 13.6, 13.0, 12.8}, {14.3, 14.0, 13.4, 12.9, 12.7}, {14.2, 13.8, 13.2, 12.8, 12.6},
};

bool same_shape(const Rows& a, const Rows& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t r = 0; r < a.size(); ++r) {
    if (a[r].size() != b[r].size()) return false;
  }
  return true;
}

void drive_filter(const FilterConfig& filter) {
  for (const double rpm : kRpm) (void)transport_delay_ms(rpm, filter.delay_curve);
}

void drive_fuel(const FuelConfig& config) {
  std::vector<FuelSample> samples;
  for (std::size_t i = 0; i < 64; ++i) {
    samples.push_back(FuelSample{1000.0 + 170.0 * static_cast<double>(i),
                                 static_cast<double>(i % 11) * 10.0,
                                 12.0 + 0.05 * static_cast<double>(i)});
  }
  (void)run_fuel_correction(samples, kRpm, kLoad, true, kTable, config);
}

void drive_smooth(const SmoothConfig& config) {
  const SmoothResult result = smooth_table(kTable, {}, config);
  fuzz::require(same_shape(result.values, kTable), "smoothing changed the table's shape");
  for (std::size_t r = 0; r < kTable.size(); ++r) {
    for (std::size_t c = 0; c < kTable[r].size(); ++c) {
      if (result.pinned[r][c]) {
        fuzz::require(result.values[r][c] == kTable[r][c], "smoothing moved a pinned cell");
      }
    }
  }
}

void drive_etv(const EtvConfig& config) {
  const EtvResult result = check_etv_table(kTable, 1, config);
  fuzz::require(same_shape(result.proposed, kTable), "the ETV check changed the table's shape");
}

void drive_ignition(const IgnitionConfig& config) {
  const auto findings = check_ignition_outliers(kTable, 1, config.threshold_deg);
  if (!findings) return;
  for (const IgnitionFinding& finding : findings.value()) {
    fuzz::require(!finding.suggestion || std::isfinite(*finding.suggestion),
                  "an ignition suggestion is not finite");
  }
}

void drive_afr_target(const AfrTargetConfig& config) {
  const auto suggestion = suggest_afr_targets(kTable, kRpm, kLoad, AfrLoadAxis::iap, config);
  if (!suggestion) return;
  const Rows& proposed = suggestion.value().proposed;
  fuzz::require(same_shape(proposed, kTable), "the target-AFR proposal changed the table's shape");
  if (!std::isfinite(config.step)) return;
  // A negative step passes only when every cell is idle, and idle cells stay.
  const double most = std::max(config.step, 0.0);
  for (std::size_t r = 0; r < kTable.size(); ++r) {
    for (std::size_t c = 0; c < kTable[r].size(); ++c) {
      fuzz::require(!(std::fabs(proposed[r][c] - kTable[r][c]) > most + 1e-9),
                    "a target-AFR proposal moved a cell by more than one step");
    }
  }
}

// The proposal engine over the fixed table with fixed Spark figures; every
// cell has samples, one knocks, and the base sits a degree below the table.
void drive_ign_adv(const IgnAdvConfig& config) {
  IgnitionRunInputs in;
  in.table = kTable;
  in.base = kTable;
  for (auto& row : in.base) {
    for (double& v : row) v -= 1.0;
  }
  in.rpm_axis = kRpm;
  in.tps_axis = kLoad;
  IgnitionCellStats cell;
  cell.samples = 30;
  cell.coolant = 90;
  cell.iat = 30;
  cell.afr = 13.0;
  cell.knock_rows = 30;
  cell.knock_source = "logged_knock";
  in.stats.assign(kTable.size(), std::vector<IgnitionCellStats>(kLoad.size(), cell));
  in.stats[2][2].knock_events = 2;
  in.knock_source = "logged_knock";
  in.estimate = [](const EngineModel& m) {
    SparkEstimate est;
    est.rec = m.rpm / 1000.0 + 10.0;
    est.mbt = est.rec + 2.0;
    est.klsa = est.rec + 1.0;
    est.knock_retard = m.tps > 50 ? 1.0 : 0.0;
    est.mode = "near MBT";
    return est;
  };
  in.target_afr = [](double, double) { return std::optional<double>(13.0); };
  in.history.freeze["1,1"] = config.freeze_passes;
  in.history.last_advance["3,3"] = {0.5, 6000};
  in.worse_torque_rpms = {6100};
  in.config = config;
  IgnitionAdvanceResult result = propose_ignition_cells(in);
  apply_retard_only(result, "fuzz");
  fuzz::require(same_shape(result.proposed, kTable), "the ignition proposal changed the shape");
  for (const IgnitionCellProposal& d : result.decisions) {
    if (d.action == IgnitionAction::retard) {
      fuzz::require(!(d.proposed > d.current), "an ignition retard raised a cell");
    }
    fuzz::require(d.action != IgnitionAction::advance, "an advance survived retard-only");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Result<Json> args =
      parse_json_marking_duplicates(fuzz::input_text(data, size), kRecordDepth);
  if (!args) return 0;
  const Json* config = find_arg(args.value(), "config");

  (void)read_load_axis_kind(find_arg(args.value(), "load"));
  if (const std::optional<FilterConfig> filter =
          read_filter_config(find_arg(args.value(), "filters"))) {
    drive_filter(*filter);
  }
  if (const std::optional<FuelConfig> fuel = read_fuel_config(config)) drive_fuel(*fuel);
  if (const std::optional<SmoothConfig> smooth = read_smooth_config(config)) drive_smooth(*smooth);
  if (const std::optional<EtvConfig> etv = read_etv_config(config)) drive_etv(*etv);
  if (const std::optional<IgnitionConfig> ignition = read_ignition_config(config)) {
    drive_ignition(*ignition);
  }
  drive_ign_adv(read_ign_adv_config(args.value()));
  if (const std::optional<AfrTargetConfig> afr = read_afr_target_config(config)) {
    drive_afr_target(*afr);
  }
  return 0;
}
