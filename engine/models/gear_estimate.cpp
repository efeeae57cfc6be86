// Gear ratios by histogram clustering or from the rider's list, and the gear
// of every row.
#include "engine/models/gear_estimate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

#include "engine/core/fmt.h"
#include "engine/core/round.h"
#include "engine/models/channel_aliases.h"
#include "engine/models/engine_model.h"
#include "engine/models/gear_nearest.h"

namespace gearloom {
namespace {

constexpr std::uint64_t kMinClusterRows = 200;
constexpr int kBins = 369;
constexpr double kBinWidth = 0.01;  // in ln(ratio)
constexpr double kLowestRatio = 10.0;
constexpr double kClusterReach = 0.015;
constexpr std::size_t kManyGears = 9;
constexpr double kSpeedNoData = 255.0;
// Rows keep a bin a little beyond the histogram: a peak at its edge takes
// ratios from just outside it. Bins beyond this margin are "none".
constexpr int kBinMargin = 4;
constexpr std::int16_t kNoBin = std::numeric_limits<std::int16_t>::min();

struct Cluster {
  double ratio = 0.0;
  double weight = 0.0;
};

// The usable rows: their ratio (NaN for rows that are not usable) and the
// histogram bin of each, when clustering.
struct RowRatios {
  std::vector<double> ratio;
  std::vector<std::int16_t> bin;
  std::uint64_t usable = 0;
};

bool usable_row(double rpm, double speed, const GearConfig& config) {
  return std::isfinite(rpm) && std::isfinite(speed) && speed >= config.min_speed &&
         speed <= config.max_speed && rpm >= config.min_rpm;
}

// floor((ln r − ln 10) / 0.01), kept only within the margin of the histogram;
// the range is checked in floating point before the conversion.
std::int16_t ratio_bin(double ratio) {
  const double place = (std::log(ratio) - std::log(kLowestRatio)) / kBinWidth;
  if (!(place >= -kBinMargin && place < kBins + kBinMargin)) return kNoBin;
  int bin = static_cast<int>(place);  // toward zero, then down for negatives
  if (static_cast<double>(bin) > place) --bin;
  return static_cast<std::int16_t>(bin);
}

RowRatios read_row_ratios(const std::vector<double>& rpm, const std::vector<double>& speed,
                          std::size_t rows, const GearConfig& config, bool with_bins) {
  RowRatios out;
  out.ratio.assign(rows, std::numeric_limits<double>::quiet_NaN());
  if (with_bins) out.bin.assign(rows, kNoBin);
  for (std::size_t i = 0; i < rows; ++i) {
    if (!usable_row(rpm[i], speed[i], config)) continue;
    ++out.usable;
    out.ratio[i] = rpm[i] / speed[i];
    if (with_bins) out.bin[i] = ratio_bin(out.ratio[i]);
  }
  return out;
}

// Neighbouring rows mostly share a bin: counting them into four lanes in
// turn keeps one count from waiting on the last.
constexpr std::size_t kLanes = 4;

std::array<double, kBins> smoothed_histogram(const RowRatios& rows) {
  std::array<std::array<std::uint32_t, kBins>, kLanes> lanes{};
  for (std::size_t i = 0; i < rows.bin.size(); ++i) {
    const std::int16_t bin = rows.bin[i];
    if (bin >= 0 && bin < kBins) ++lanes[i % kLanes][static_cast<std::size_t>(bin)];
  }
  std::array<double, kBins> counts{};
  for (const auto& lane : lanes) {
    for (int l = 0; l < kBins; ++l) counts[l] += lane[l];
  }
  std::array<double, kBins> smooth{};
  for (int l = 0; l < kBins; ++l) {
    const double left = l > 0 ? counts[l - 1] : 0.0;
    const double right = l + 1 < kBins ? counts[l + 1] : 0.0;
    smooth[l] = 0.25 * left + 0.5 * counts[l] + 0.25 * right;
  }
  return smooth;
}

double bin_centre(int l) {
  return std::exp((static_cast<double>(l) + 0.5) * kBinWidth + std::log(kLowestRatio));
}

// Every peak's cluster: the mean of the usable ratios within 1.5 % of its
// centre (the centre itself when there are none). A ratio can only be that
// close to the peaks of its own bin and the bins next to it.
std::vector<Cluster> find_clusters(const RowRatios& rows, const GearConfig& config) {
  const std::array<double, kBins> smooth = smoothed_histogram(rows);
  const double threshold = static_cast<double>(rows.usable) * config.min_share / 3.0;
  std::array<bool, kBins> peak{};
  for (int l = 1; l + 1 < kBins; ++l) {
    peak[l] = smooth[l] >= threshold && smooth[l] > smooth[l - 1] && smooth[l] >= smooth[l + 1];
  }
  std::array<double, kBins> centre{};
  for (int l = 1; l + 1 < kBins; ++l) centre[l] = peak[l] ? bin_centre(l) : 0.0;
  // The peaks near each row bin, listed once per bin.
  constexpr int kRowBins = kBins + 2 * kBinMargin;
  std::vector<int> near_peaks;
  std::array<std::size_t, kRowBins + 1> near_from{};
  for (int b = -kBinMargin; b < kBins + kBinMargin; ++b) {
    near_from[b + kBinMargin] = near_peaks.size();
    for (int l = std::max(1, b - 2); l <= std::min(kBins - 2, b + 3); ++l) {
      if (peak[l]) near_peaks.push_back(l);
    }
  }
  near_from[kRowBins] = near_peaks.size();
  std::array<std::array<double, kBins>, kLanes> lane_sum{};
  std::array<std::array<std::uint64_t, kBins>, kLanes> lane_count{};
  for (std::size_t i = 0; i < rows.bin.size(); ++i) {
    if (rows.bin[i] == kNoBin) continue;
    const std::size_t at = static_cast<std::size_t>(rows.bin[i] + kBinMargin);
    for (std::size_t j = near_from[at]; j < near_from[at + 1]; ++j) {
      const int l = near_peaks[j];
      if (!(std::abs(rows.ratio[i] / centre[l] - 1.0) <= kClusterReach)) continue;
      lane_sum[i % kLanes][l] += rows.ratio[i];
      ++lane_count[i % kLanes][l];
    }
  }
  std::array<double, kBins> sum{};
  std::array<std::uint64_t, kBins> count{};
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    for (int l = 0; l < kBins; ++l) {
      sum[l] += lane_sum[lane][l];
      count[l] += lane_count[lane][l];
    }
  }
  std::vector<Cluster> clusters;
  for (int l = 1; l + 1 < kBins; ++l) {
    if (!peak[l]) continue;
    const double ratio = count[l] > 0 ? sum[l] / static_cast<double>(count[l]) : centre[l];
    clusters.push_back({ratio, smooth[l]});
  }
  return clusters;
}

// Gear sorts are stable and defined on numbers only.
void require_numbers(const std::vector<Cluster>& clusters) {
  for (const Cluster& cluster : clusters) {
    if (std::isnan(cluster.ratio)) throw std::logic_error("gear ratio sort: NaN");
  }
}

// Clusters closer than twice the tolerance are one gear, the heavier one;
// the gears come back largest ratio first.
std::vector<double> merge_clusters(std::vector<Cluster> clusters, double tolerance) {
  require_numbers(clusters);
  std::stable_sort(clusters.begin(), clusters.end(),
                   [](const Cluster& a, const Cluster& b) { return a.ratio < b.ratio; });
  std::vector<Cluster> kept;
  for (const Cluster& cluster : clusters) {
    if (!kept.empty() && cluster.ratio / kept.back().ratio - 1.0 < 2.0 * tolerance) {
      if (cluster.weight > kept.back().weight) kept.back() = cluster;
      continue;
    }
    kept.push_back(cluster);
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Cluster& a, const Cluster& b) { return a.ratio > b.ratio; });
  std::vector<double> ratios;
  ratios.reserve(kept.size());
  for (const Cluster& cluster : kept) ratios.push_back(cluster.ratio);
  return ratios;
}

// Rows per gear number, 0 (none) included. Neighbouring rows mostly share a
// gear: counting them into lanes in turn keeps one count from waiting on the
// last.
std::vector<std::uint64_t> count_rows_per_gear(const std::vector<std::uint32_t>& assignment,
                                               std::size_t gears) {
  std::array<std::vector<std::uint64_t>, kLanes> lanes;
  for (auto& lane : lanes) lane.assign(gears + 1, 0);
  for (std::size_t i = 0; i < assignment.size(); ++i) ++lanes[i % kLanes][assignment[i]];
  std::vector<std::uint64_t> counts(gears + 1, 0);
  for (const auto& lane : lanes) {
    for (std::size_t g = 0; g <= gears; ++g) counts[g] += lane[g];
  }
  return counts;
}

// The gear of every row within the tolerance, and the rows of each gear.
void assign_rows(const RowRatios& rows, const std::vector<double>& ratios, const GearConfig& config,
                 GearEstimate& estimate) {
  estimate.assignment = NearestGear(ratios).assign(rows.ratio, config.tolerance);
  const std::vector<std::uint64_t> samples =
      count_rows_per_gear(estimate.assignment, ratios.size());
  estimate.assigned_rows = rows.ratio.size() - samples[0];
  for (std::size_t k = 0; k < ratios.size(); ++k) {
    estimate.gears.push_back({static_cast<std::uint32_t>(k + 1), round_to(ratios[k], 100.0),
                              samples[k + 1], round_to(ratios[k] / ratios.front(), 1000.0)});
  }
}

bool speed_reads_no_data(const std::vector<double>& speed) {
  return std::any_of(speed.begin(), speed.end(), [](double v) { return v >= kSpeedNoData; });
}

}  // namespace

Result<GearEstimate> estimate_gear_ratios(const LogData& log, const GearConfig& config) {
  const std::vector<double>* rpm_column = find_alias_column(log, kEngineSpeedAliases);
  if (rpm_column == nullptr) return make_error("No RPM channel");
  const std::vector<double>* speed_column = find_alias_column(log, kVehicleSpeedAliases);
  if (speed_column == nullptr) {
    return make_error("No vehicle speed channel, so gears can't be estimated");
  }
  const std::vector<double>& rpm = *rpm_column;
  const std::vector<double>& speed = *speed_column;
  const std::size_t rows = std::min(rpm.size(), speed.size());

  const bool known = config.known_ratios.has_value();
  const RowRatios ratios = read_row_ratios(rpm, speed, rows, config, !known);
  GearEstimate estimate;
  estimate.usable_rows = ratios.usable;
  std::vector<double> gear_ratios;
  if (known) {
    gear_ratios = *config.known_ratios;
    estimate.source = "known ratios (rider supplied)";
  } else {
    if (ratios.usable < kMinClusterRows) {
      return make_error(
          fill("Only {} usable rows with speed \u2265 {} and rpm \u2265 {}",
               {fmt_uint(ratios.usable), fmt_num(config.min_speed), fmt_num(config.min_rpm)}));
    }
    gear_ratios = merge_clusters(find_clusters(ratios, config), config.tolerance);
    if (gear_ratios.size() >= kManyGears) {
      estimate.notes.push_back(
          fill("{} ratio clusters found; more than a gearbox has, so treat them with care",
               {fmt_uint(gear_ratios.size())}));
    }
    estimate.source = "clusters of RPM \u00f7 speed (estimated)";
  }
  assign_rows(ratios, gear_ratios, config, estimate);
  if (speed_reads_no_data(speed)) {
    estimate.notes.push_back("speed reads 255 on some rows (no data); those rows are skipped");
  }
  return estimate;
}

Json write_gear_estimate(const GearEstimate& estimate) {
  Json gears = Json::array();
  for (const GearRatio& gear : estimate.gears) {
    gears.push_back({{"gear", gear.gear},
                     {"ratio", finite_or_null(gear.ratio)},
                     {"samples", gear.samples},
                     {"rel_to_first", finite_or_null(gear.rel_to_first)}});
  }
  return {{"gears", std::move(gears)},
          {"usable_rows", estimate.usable_rows},
          {"assigned_rows", estimate.assigned_rows},
          {"source", estimate.source},
          {"notes", estimate.notes}};
}

}  // namespace gearloom
