// Full-throttle pulls, their slopes of ω over time, and the relative torque
// curves per gear.
#include "engine/models/torque.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <string_view>
#include <tuple>

#include "engine/analysis/log_filter.h"
#include "engine/core/fmt.h"
#include "engine/core/settings_record.h"
#include "engine/models/channel_aliases.h"
#include "engine/models/engine_model.h"

namespace gearloom {
namespace {

// Finds stretches of full throttle in one gear, measures how fast the engine gains speed in them,
// and turns that into a relative torque curve per gear. Rows are first grouped into pulls; a
// sliding least-squares line then gives a slope around each inner row, filed by gear, rpm bin and
// pull. The runs are sorted and merged before the curves are built, because the grouping relies on
// key order. Scaling by gear ratio and then by the largest value makes the gears comparable.
// Working state lives in local objects, so calls are independent.
constexpr double kTimeSlack = 1e-9;
constexpr double kAfrSeenMin = 8.0;   // an AFR channel takes part only when it
constexpr double kAfrSeenMax = 22.0;  // reads in [8, 22) at least once
// Two points fit a line exactly, whatever their noise, so a window needs at least three.
constexpr std::size_t kMinWindowRows = 3;
constexpr std::uint64_t kFewPulls = 2;

// The order matters: read_torque_config fills its fields by index, the first nine as numbers and
// the tenth as a count.
constexpr std::array<std::string_view, 10> kTorqueConfigKeys = {
    "wot_tps", "min_seconds", "coolant_min", "coolant_max", "afr_min",
    "afr_max", "window_s",    "bin_rpm",     "max_gap_s",   "min_bin_samples"};

constexpr std::string_view kProxyNote =
    "Relative torque proxy from dRPM/dt; wind, slope, traction/wheelie control and rider "
    "position all distort it. Not horsepower.";

// The channels of pull finding; coolant and AFR only when the log has them.
struct PullChannels {
  // The pointers refer to columns owned by the log, which must outlive them. Once
  // find_pull_channels succeeds, rpm and throttle are set.
  const std::vector<double>* rpm = nullptr;
  const std::vector<double>* throttle = nullptr;
  const std::vector<double>* coolant = nullptr;
  const std::vector<double>* afr = nullptr;
};

bool reads_as_afr(const std::vector<double>& column) {
  return std::any_of(column.begin(), column.end(),
                     [](double v) { return v >= kAfrSeenMin && v < kAfrSeenMax; });
}

Result<PullChannels> find_pull_channels(const LogData& log) {
  PullChannels channels;
  channels.rpm = find_alias_column(log, kEngineSpeedAliases);
  if (channels.rpm == nullptr) return make_error("No RPM channel");
  channels.throttle = find_alias_column(log, kThrottleAliases);
  if (channels.throttle == nullptr) return make_error("No throttle (ETV/TPS) channel");
  channels.coolant = find_alias_column(log, kCoolantTemperatureAliases);
  channels.afr = find_alias_column(log, kAirFuelRatioAliases);
  // A column that stays at 0, for instance, is dropped here; otherwise its readings would be held
  // against the AFR limits on each row and could rule out the whole log.
  if (channels.afr != nullptr && !reads_as_afr(*channels.afr)) channels.afr = nullptr;
  return channels;
}

// Both ends are included, and NaN fails, so a blank coolant or AFR reading disqualifies its row.
bool within(double value, double low, double high) { return value >= low && value <= high; }

bool row_qualifies(const PullChannels& channels, const std::vector<std::uint32_t>& assignment,
                   std::size_t i, const TorqueConfig& config) {
  // Gear 0 means no gear was assigned, and rows past the end of the assignment are treated the
  // same way.
  if (i >= assignment.size() || assignment[i] == 0) return false;
  // Written as a negated comparison so that a NaN throttle is rejected too.
  if (!((*channels.throttle)[i] >= config.wot_tps)) return false;
  if (channels.coolant != nullptr &&
      !within((*channels.coolant)[i], config.coolant_min, config.coolant_max)) {
    return false;
  }
  return channels.afr == nullptr || within((*channels.afr)[i], config.afr_min, config.afr_max);
}

// The first row whose time is not below `time` (or, with `after`, is above
// it). Plain bisection: it ends for times in any order.
std::size_t bisect_time(const std::vector<double>& times, double time, bool after) {
  // For times 0, 1, 2, 3 and time 1 this gives 1, or 2 with `after`. Used for the start and end of
  // a pull, the two forms make a half-open range that includes both end rows.
  std::size_t lo = 0;
  std::size_t hi = times.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const bool before = after ? !(times[mid] > time) : times[mid] < time;
    if (before) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// The bin of an engine speed: nearest whole number, halves away from zero,
// held to the 64-bit range; NaN is bin 0.
std::int64_t rpm_bin(double rpm, double bin_rpm) {
  // With bins of 250 rpm, 6130 / 250 is 24.52, so the row falls in bin 25, which is later reported
  // as 6250 rpm.
  const double place = std::round(rpm / bin_rpm);
  if (std::isnan(place)) return 0;
  constexpr double kTop = 9223372036854775808.0;  // 2^63
  // Converting a double outside the 64-bit range is undefined behaviour. 2^63 itself does not fit,
  // hence >=, while -2^63 does fit, hence < below.
  if (place >= kTop) return std::numeric_limits<std::int64_t>::max();
  if (place < -kTop) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(place);
}

// The slopes of one run of consecutive windows in one bin of one pull.
struct SlopeRun {
  std::uint32_t gear = 0;
  std::int64_t bin = 0;
  std::uint64_t pull = 0;
  std::uint64_t count = 0;
  // Sum and count are kept instead of a mean, so that runs can be merged by plain addition.
  double sum = 0.0;
};

bool same_key(const SlopeRun& a, const SlopeRun& b) {
  return a.gear == b.gear && a.bin == b.bin && a.pull == b.pull;
}

// Only the last run is compared, so a pull that leaves a bin and returns to it starts a second
// run; merge_runs joins them later. The key comes in with count and sum at zero.
void add_slope(std::vector<SlopeRun>& runs, const SlopeRun& key, double slope) {
  if (runs.empty() || !same_key(runs.back(), key)) runs.push_back(key);
  ++runs.back().count;
  runs.back().sum += slope;
}

// Running sums of a window of (t, ω), shifted by a point near the window so
// that the sums stay small. While a row whose ω is not a number is in the
// window, its slope is not a number.
class SlopeWindow {
 public:
  // Moving the origin does not change a slope, so any finite point near the window will do.
  SlopeWindow(double t0, double w0) : t0_(t0), w0_(w0) {}

  void add(double t, double w) { change(t, w, 1.0); }
  // Must be given the same values as the matching add, or the sums no longer describe the rows in
  // the window.
  void remove(double t, double w) { change(t, w, -1.0); }
  std::size_t rows() const { return rows_; }

  // Sxy / Sxx, or none when Sxx is not above 0.
  std::optional<double> slope() const {
    const double n = static_cast<double>(rows_);
    const double sxx = stt_ - st_ * st_ / n;
    // Sxx is 0 when all rows share one time, and NaN for an empty window; the negated test catches
    // both.
    if (!(sxx > 0)) return std::nullopt;
    // NaN is returned as a slope, not as none, so it is counted and makes the sum of its run NaN.
    // The point of that bin then comes out as null in the JSON.
    if (blanks_ > 0) return std::numeric_limits<double>::quiet_NaN();
    // For (0, 0), (1, 2), (2, 4) the sums are st 3, sw 6, stt 5 and stw 10, so Sxx is 5 - 9/3 = 2,
    // Sxy is 10 - 18/3 = 4 and the slope is 2.
    return (stw_ - st_ * sw_ / n) / sxx;
  }

 private:
  void change(double t, double w, double sign) {
    const bool adding = sign > 0;
    rows_ = adding ? rows_ + 1 : rows_ - 1;
    const double dt = t - t0_;
    st_ += sign * dt;
    stt_ += sign * dt * dt;
    // A NaN added to a running sum cannot be subtracted again, so such rows are only counted.
    // Their time stays in the time sums, and removal takes it out in the same way.
    if (!std::isfinite(w)) {
      blanks_ = adding ? blanks_ + 1 : blanks_ - 1;
      return;
    }
    const double dw = w - w0_;
    sw_ += sign * dw;
    stw_ += sign * dt * dw;
  }

  double t0_;
  double w0_;
  std::size_t rows_ = 0;
  std::size_t blanks_ = 0;
  double st_ = 0.0;
  double sw_ = 0.0;
  double stt_ = 0.0;
  double stw_ = 0.0;
};

// Converts revolutions per minute to radians per second: 3000 rpm is about 314.16.
double omega(double rpm) { return rpm * std::numbers::pi / 30.0; }

// The slopes of one pull: a window of half-width window_s / 2 around every
// row far enough from the stretch's ends, moved along with two pointers.
void add_pull_slopes(const LogData& log, const std::vector<double>& rpm, const TorquePull& pull,
                     const TorqueConfig& config, std::vector<SlopeRun>& runs) {
  const std::vector<double>& t = log.time;
  const std::size_t a = bisect_time(t, pull.t_start, false);
  const std::size_t b = std::min(bisect_time(t, pull.t_end, true), rpm.size());
  const double half = config.window_s / 2.0;
  // The slack keeps a row that lies exactly half a window away from being lost to rounding in the
  // time difference.
  const double reach = half + kTimeSlack;
  // The first test protects the reads of row a below; the second rejects a negative or NaN window
  // length.
  if (b <= a || !(reach >= 0)) return;

  // A NaN origin would turn every shifted speed into NaN, so 0 is used when the first reading is
  // blank.
  const double first = std::isfinite(rpm[a]) ? omega(rpm[a]) : 0.0;
  SlopeWindow window(t[a], first);
  std::size_t lo = a;
  std::size_t hi = a;  // one past the window's last row
  for (std::size_t c = a; c < b; ++c) {
    // Only centres with a full half window on both sides count. For a pull from 10 s to 12 s and a
    // window of 0.5 s, these run from 10.25 s to 11.75 s.
    if (!(t[c] - t[a] >= half && t[b - 1] - t[c] >= half)) continue;
    // The test hi <= c brings in the centre row itself, whatever the times say. Rows passed over
    // by skipped centres are added here too, and the next loop drops those too far back.
    while (hi < b && (hi <= c || t[hi] - t[c] <= reach)) {
      window.add(t[hi], omega(rpm[hi]));
      ++hi;
    }
    while (lo < c && t[c] - t[lo] > reach) {
      window.remove(t[lo], omega(rpm[lo]));
      ++lo;
    }
    if (window.rows() < kMinWindowRows) continue;
    const std::optional<double> slope = window.slope();
    if (!slope) continue;
    // The centre row's speed picks the bin, not an average over the window.
    add_slope(runs, {pull.gear, rpm_bin(rpm[c], config.bin_rpm), pull.id, 0, 0.0}, *slope);
  }
}

// Runs of the same (gear, bin, pull) merged, in ascending key order.
std::vector<SlopeRun> merge_runs(std::vector<SlopeRun> runs) {
  // The order by gear, bin and pull puts equal keys side by side for the merge and gives
  // build_curves its groups.
  std::sort(runs.begin(), runs.end(), [](const SlopeRun& x, const SlopeRun& y) {
    return std::tie(x.gear, x.bin, x.pull) < std::tie(y.gear, y.bin, y.pull);
  });
  std::vector<SlopeRun> merged;
  for (const SlopeRun& run : runs) {
    if (!merged.empty() && same_key(merged.back(), run)) {
      merged.back().count += run.count;
      merged.back().sum += run.sum;
    } else {
      merged.push_back(run);
    }
  }
  return merged;
}

double sample_sd(const std::vector<double>& values) {
  double mean = 0.0;
  for (double v : values) mean += v;
  mean /= static_cast<double>(values.size());
  double squares = 0.0;
  for (double v : values) squares += (v - mean) * (v - mean);
  // Divides by n - 1, so it needs at least two values; make_point checks for that first.
  return std::sqrt(squares / static_cast<double>(values.size() - 1));
}

double gear_ratio_of(const GearEstimate& gears, std::uint32_t gear, double fallback) {
  // Gears are numbered from 1 and the list from 0. For a gear outside the list the fallback is the
  // smallest ratio, which gives a scale of 1.
  if (gear >= 1 && gear <= gears.gears.size()) return gears.gears[gear - 1].ratio;
  return fallback;
}

double smallest_ratio(const GearEstimate& gears) {
  // Starting from NaN lets the first ratio replace it, and an empty list gives NaN, which carries
  // through to the torque values.
  double smallest = std::numeric_limits<double>::quiet_NaN();
  for (const GearRatio& gear : gears.gears) {
    if (std::isnan(smallest) || gear.ratio < smallest) smallest = gear.ratio;
  }
  return smallest;
}

// One point from the runs [from, to) of one (gear, bin), before scaling.
TorquePoint make_point(std::span<const SlopeRun> bin_runs, double scale, double bin_rpm) {
  TorquePoint point;
  double total = 0.0;
  std::vector<double> pull_means;
  for (const SlopeRun& run : bin_runs) {
    point.samples += run.count;
    total += run.sum;
    // After merging there is one run per pull id, so each entry is one pull's mean and the list
    // length is the number of pulls.
    pull_means.push_back(run.sum / static_cast<double>(run.count));
  }
  point.pulls = pull_means.size();
  point.rpm = static_cast<double>(bin_runs.front().bin) * bin_rpm;
  // Each sample weighs the same here. Two slopes summing to 20 and eight summing to 40 give 60 /
  // 10 = 6, although the pull means are 10 and 5.
  point.domega_dt = total / static_cast<double>(point.samples);
  point.tau_rel = scale * point.domega_dt;
  if (point.pulls >= 2) {
    // The half-width of a 95% interval under a normal approximation, from the spread between
    // pulls. Pull means of 10 and 5 give an sd of about 3.54, divided by the root of 2 is 2.5,
    // times 1.96 is 4.9, before scale. One pull has no spread, so the field stays empty.
    point.ci95 = 1.96 * sample_sd(pull_means) / std::sqrt(static_cast<double>(point.pulls)) * scale;
  }
  return point;
}

std::vector<TorqueCurve> build_curves(const std::vector<SlopeRun>& runs, const GearEstimate& gears,
                                      const TorqueConfig& config) {
  const double r_min = smallest_ratio(gears);
  std::vector<TorqueCurve> curves;
  for (std::size_t from = 0; from < runs.size();) {
    std::size_t to = from + 1;
    while (to < runs.size() && runs[to].gear == runs[from].gear && runs[to].bin == runs[from].bin) {
      ++to;
    }
    std::uint64_t samples = 0;
    for (std::size_t i = from; i < to; ++i) samples += runs[i].count;
    // The minimum applies to samples from all pulls together, not to each pull.
    if (samples >= config.min_bin_samples) {
      const std::uint32_t gear = runs[from].gear;
      const double ratio = gear_ratio_of(gears, gear, r_min);
      // Refers each gear to the one with the smallest ratio. With a smallest ratio of 1 and a
      // ratio of 2 the scale is 0.25.
      const double scale = (r_min / ratio) * (r_min / ratio);
      // A curve is opened only when a bin passes, so a gear with too few samples has none. The key
      // order keeps one curve per gear with its points in rising rpm.
      if (curves.empty() || curves.back().gear != gear) {
        curves.push_back({gear, ratio, {}});
      }
      curves.back().points.push_back(
          make_point(std::span(runs).subspan(from, to - from), scale, config.bin_rpm));
    }
    from = to;
  }
  return curves;
}

// Every tau over the largest one, as a percentage, when that is above 0.
void normalise(std::vector<TorqueCurve>& curves) {
  double largest = std::numeric_limits<double>::quiet_NaN();
  for (const TorqueCurve& curve : curves) {
    for (const TorquePoint& point : curve.points) {
      // NaN values are passed over, so one blank point does not spoil the maximum.
      if (!std::isnan(point.tau_rel) && (std::isnan(largest) || point.tau_rel > largest)) {
        largest = point.tau_rel;
      }
    }
  }
  // Without a positive maximum the values stay unscaled, since dividing by zero or a negative
  // number would give no meaningful percentage.
  if (!(largest > 0)) return;
  for (TorqueCurve& curve : curves) {
    for (TorquePoint& point : curve.points) {
      // One maximum serves all gears, so they stay comparable: 40 and 50 become 80 and 100. The
      // interval is divided by the same number to keep its proportion to tau.
      point.tau_rel = point.tau_rel / largest * 100.0;
      if (point.ci95) point.ci95 = *point.ci95 / largest * 100.0;
    }
  }
}

Json write_pull(const TorquePull& pull) {
  return {{"id", pull.id},
          {"gear", pull.gear},
          {"t_start", finite_or_null(pull.t_start)},
          {"t_end", finite_or_null(pull.t_end)},
          {"rpm_start", finite_or_null(pull.rpm_start)},
          {"rpm_end", finite_or_null(pull.rpm_end)}};
}

Json write_point(const TorquePoint& point) {
  return {{"rpm", finite_or_null(point.rpm)},
          {"domega_dt", finite_or_null(point.domega_dt)},
          {"tau_rel", finite_or_null(point.tau_rel)},
          {"ci95", finite_or_null(point.ci95)},
          {"samples", point.samples},
          {"pulls", point.pulls}};
}

}  // namespace

std::optional<TorqueConfig> read_torque_config(const Json* value) {
  if (value == nullptr) return std::nullopt;
  const auto fields = record_fields(*value, kTorqueConfigKeys);
  if (!fields) return std::nullopt;
  TorqueConfig config;
  // Must list the fields in the order of kTorqueConfigKeys, as only the index links the two.
  double* numbers[] = {&config.wot_tps,     &config.min_seconds, &config.coolant_min,
                       &config.coolant_max, &config.afr_min,     &config.afr_max,
                       &config.window_s,    &config.bin_rpm,     &config.max_gap_s};
  for (std::size_t i = 0; i < std::size(numbers); ++i) {
    const std::optional<double> number = read_record_number(*(*fields)[i]);
    if (!number) return std::nullopt;
    *numbers[i] = *number;
  }
  const std::optional<std::uint64_t> samples = read_count_value(*(*fields)[9]);
  if (!samples) return std::nullopt;
  config.min_bin_samples = *samples;
  return config;
}

namespace {

std::vector<TorquePull> find_pulls(const LogData& log, const PullChannels& channels,
                                   const std::vector<std::uint32_t>& assignment,
                                   const TorqueConfig& config) {
  const std::vector<double>& t = log.time;
  const std::size_t rows = std::min(t.size(), channels.rpm->size());

  std::vector<TorquePull> pulls;
  // The loop has no step of its own; both paths in the body move i forward.
  for (std::size_t i = 0; i < rows;) {
    if (!row_qualifies(channels, assignment, i, config)) {
      ++i;
      continue;
    }
    std::size_t end = i;
    // A stretch ends at the first row that fails a condition, changes gear or comes after too long
    // a gap.
    while (end + 1 < rows && row_qualifies(channels, assignment, end + 1, config) &&
           assignment[end + 1] == assignment[i] &&
           t[end + 1] - t[end] <= config.max_gap_s + kTimeSlack) {
      ++end;
    }
    // The length is measured from the time stamps, so a single row lasts 0 s.
    if (t[end] - t[i] >= config.min_seconds) {
      const std::vector<double>& rpm = *channels.rpm;
      // Ids count kept pulls from 1; stretches that are too short use up no number.
      pulls.push_back({pulls.size() + 1, assignment[i], t[i], t[end], rpm[i], rpm[end]});
    }
    // The row that broke the stretch is looked at again, so after a gear change or a gap it can
    // start the next one.
    i = end + 1;
  }
  return pulls;
}

TorqueResult curves_of_pulls(const LogData& log, const std::vector<double>& rpm,
                             const GearEstimate& gears, const TorqueConfig& config,
                             std::vector<TorquePull> pulls) {
  std::vector<SlopeRun> runs;
  // The slopes have to be taken before the pulls are moved into the result.
  for (const TorquePull& pull : pulls) add_pull_slopes(log, rpm, pull, config, runs);

  TorqueResult result;
  result.pulls = std::move(pulls);
  result.curves = build_curves(merge_runs(std::move(runs)), gears, config);
  normalise(result.curves);
  result.notes.emplace_back(kProxyNote);
  if (result.pulls.size() <= kFewPulls) {
    result.notes.push_back(
        fill("Only {} usable full-throttle pull(s); comparisons need at least 3 per condition",
             {fmt_uint(result.pulls.size())}));
  }
  return result;
}

}  // namespace

Result<std::vector<TorquePull>> find_full_throttle_pulls(
    const LogData& log, const std::vector<std::uint32_t>& assignment, const TorqueConfig& config) {
  Result<PullChannels> channels = find_pull_channels(log);
  if (!channels) return std::move(channels).take_error();
  return find_pulls(log, channels.value(), assignment, config);
}

Result<TorqueResult> torque_curves(const LogData& log, const GearEstimate& gears,
                                   const TorqueConfig& config) {
  Result<PullChannels> channels = find_pull_channels(log);
  if (!channels) return std::move(channels).take_error();
  std::vector<TorquePull> pulls = find_pulls(log, channels.value(), gears.assignment, config);
  return curves_of_pulls(log, *channels.value().rpm, gears, config, std::move(pulls));
}

// Takes pulls found beforehand, so only the RPM channel is required, and the gears serve for their
// ratios alone.
Result<TorqueResult> torque_curves(const LogData& log, const GearEstimate& gears,
                                   const TorqueConfig& config, std::vector<TorquePull> pulls) {
  const std::vector<double>* rpm = find_alias_column(log, kEngineSpeedAliases);
  if (rpm == nullptr) return make_error("No RPM channel");
  return curves_of_pulls(log, *rpm, gears, config, std::move(pulls));
}

Json write_torque_result(const TorqueResult& result) {
  // Starting from an explicit array makes an empty result come out as an empty list instead of
  // null.
  Json pulls = Json::array();
  for (const TorquePull& pull : result.pulls) pulls.push_back(write_pull(pull));
  Json curves = Json::array();
  for (const TorqueCurve& curve : result.curves) {
    Json points = Json::array();
    for (const TorquePoint& point : curve.points) points.push_back(write_point(point));
    curves.push_back({{"gear", curve.gear},
                      {"ratio", finite_or_null(curve.ratio)},
                      {"points", std::move(points)}});
  }
  return {{"pulls", std::move(pulls)}, {"curves", std::move(curves)}, {"notes", result.notes}};
}

}  // namespace gearloom
