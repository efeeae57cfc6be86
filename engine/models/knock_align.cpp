// The alignment search: resampling onto a shared grid, the correlation of one
// shift, the two passes and their rules.
#include "engine/models/knock_align.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "engine/core/fmt.h"
#include "engine/core/round.h"
#include "engine/core/settings_record.h"
#include "engine/models/channel_aliases.h"

namespace gearloom {

namespace {

constexpr std::array<std::string_view, 4> kAlignKeys = {"manual_offset_s", "search_s",
                                                        "min_correlation", "tolerance_s"};
constexpr std::size_t kManualOffsetField = 0;
constexpr double kLongestSearch = 86400.0;  // a day either way
constexpr double kLongestWrtSpan = 86400.0;
constexpr double kCoarseStep = 0.1;
constexpr double kFineStep = 0.01;
constexpr double kFineHalfWidth = 0.15;
constexpr double kShiftSlack = 1e-9;
constexpr double kEqualFit = 1e-4;
constexpr std::size_t kMinPairs = 50;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::optional<double> read_finite(const Json& value) {
  const std::optional<double> number = read_record_number(value);
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return number;
}

// A grid index from a floating-point position: below 0 (or NaN) gives 0,
// at or past `count` gives `count`.
std::size_t clamp_grid_index(double position, std::size_t count) {
  if (!(position > 0.0)) return 0;
  if (position >= static_cast<double>(count)) return count;
  return static_cast<std::size_t>(position);
}

// ⌊span ÷ step⌋ + 1, 1 when the quotient is negative or not a number,
// saturating far beyond any grid that fits in memory.
std::size_t grid_count(double t0, double t_last, double step) {
  const double quotient = std::floor((t_last - t0) / step);
  if (!(quotient >= 0.0)) return 1;
  constexpr double kMaxCount = 9.0e15;
  if (quotient >= kMaxCount) return static_cast<std::size_t>(kMaxCount);
  return static_cast<std::size_t>(quotient) + 1;
}

// The grid points [begin, end) that a span [low, high] of series time can
// reach, one point wider on each side than the exact bounds.
struct GridRange {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t size() const { return end > begin ? end - begin : 0; }
};

GridRange grid_range(double low, double high, double t0, double step, std::size_t count) {
  return {clamp_grid_index(std::ceil((low - t0) / step) - 1.0, count),
          clamp_grid_index(std::floor((high - t0) / step) + 2.0, count)};
}

// The segment index the forward walk would hold at grid time t: the first i
// with t <= time[i + 1] + shift, or the last index. Bisection over any order.
std::size_t segment_at(std::span<const double> time, double shift, double t) {
  std::size_t low = 0;
  std::size_t high = time.size() - 1;
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (t > time[mid + 1] + shift) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

double interpolate(Trace series, std::size_t i, double a, double b, double t) {
  const double va = series.value[i];
  const double vb = series.value[i + 1];
  if (std::isnan(va) || std::isnan(vb)) return kNaN;
  if (b > a) return va + (t - a) / (b - a) * (vb - va);
  return va;
}

// Walks the grid points [range.begin, range.end) once, forward, reading the
// series (every time increased by `shift`) at each and handing
// visit(j, value) the value, NaN where the series does not reach.
template <class Visit>
void walk_grid(Trace series, double shift, double t0, double step, GridRange range, Visit visit) {
  const std::size_t n = series.time.size();
  if (n == 0) {
    for (std::size_t j = range.begin; j < range.end; ++j) visit(j, kNaN);
    return;
  }
  const double first = series.time[0] + shift;
  const double last = series.time[n - 1] + shift;
  std::size_t i = segment_at(series.time, shift, t0 + static_cast<double>(range.begin) * step);
  for (std::size_t j = range.begin; j < range.end; ++j) {
    const double t = t0 + static_cast<double>(j) * step;
    while (i + 1 < n && t > series.time[i + 1] + shift) ++i;
    if (t < first || t > last || i + 1 >= n) {
      visit(j, kNaN);
    } else {
      visit(j, interpolate(series, i, series.time[i] + shift, series.time[i + 1] + shift, t));
    }
  }
}

void resample_range(Trace series, double shift, double t0, double step, GridRange range,
                    double* out) {
  walk_grid(series, shift, t0, step, range,
            [&](std::size_t j, double value) { out[j - range.begin] = value; });
}

// The paired points of one shift: how many, and the sums of each trace.
struct PairSums {
  std::size_t pairs = 0;
  double x = 0.0;
  double y = 0.0;
};

// The Pearson correlation over the points where both are finite, given
// their sums; none with fewer than 50 such points or a flat trace.
std::optional<double> paired_correlation(const double* x, const double* y, std::size_t size,
                                         const PairSums& sums) {
  if (sums.pairs < kMinPairs) return std::nullopt;
  const double mx = sums.x / static_cast<double>(sums.pairs);
  const double my = sums.y / static_cast<double>(sums.pairs);
  double sxy = 0.0;
  double sxx = 0.0;
  double syy = 0.0;
  for (std::size_t j = 0; j < size; ++j) {
    if (std::isfinite(x[j]) && std::isfinite(y[j])) {
      const double dx = x[j] - mx;
      const double dy = y[j] - my;
      sxy += dx * dy;
      sxx += dx * dx;
      syy += dy * dy;
    }
  }
  if (sxx <= 0.0 || syy <= 0.0) return std::nullopt;
  return sxy / std::sqrt(sxx * syy);
}

bool replaces_best(const ShiftFit& best, double shift, double r, ShiftRule rule) {
  if (rule == ShiftRule::strict) return r > best.correlation;
  return r > best.correlation + kEqualFit ||
         (std::abs(r - best.correlation) <= kEqualFit && std::abs(shift) < std::abs(best.shift));
}

}  // namespace

AlignConfig read_align_config(const Json* value) {
  if (value == nullptr) return AlignConfig{};
  const auto fields = record_fields(*value, kAlignKeys, kManualOffsetField);
  if (!fields) return AlignConfig{};
  const std::array<const Json*, 4>& f = *fields;
  AlignConfig config;
  if (f[0] != nullptr && !f[0]->is_null()) {
    config.manual_offset_s = read_finite(*f[0]);
    if (!config.manual_offset_s) return AlignConfig{};
  }
  const std::optional<double> search = read_finite(*f[1]);
  const std::optional<double> min_correlation = read_finite(*f[2]);
  const std::optional<double> tolerance = read_finite(*f[3]);
  if (!search || !min_correlation || !tolerance) return AlignConfig{};
  config.search_s = *search;
  config.min_correlation = *min_correlation;
  config.tolerance_s = *tolerance;
  return config;
}

std::vector<double> resample_on_grid(Trace series, double t0, double step, std::size_t count) {
  std::vector<double> out(count);
  resample_range(series, 0.0, t0, step, {0, count}, out.data());
  return out;
}

std::optional<ShiftFit> best_rpm_offset(Trace wrt, Trace knock, const ShiftPass& pass) {
  if (wrt.time.empty() || knock.time.empty() || !(pass.first <= pass.last + kShiftSlack)) {
    return std::nullopt;
  }
  const double t0 = wrt.time.front();
  const std::size_t count = grid_count(t0, wrt.time.back(), pass.step);
  const double k_first = knock.time.front();
  const double k_last = knock.time.back();

  // The WRT trace, once, over every grid point some shift can reach.
  const GridRange reach =
      grid_range(k_first + pass.first, k_last + pass.last + kShiftSlack, t0, pass.step, count);
  std::vector<double> x(reach.size());
  resample_range(wrt, 0.0, t0, pass.step, reach, x.data());
  std::vector<double> y(reach.size());

  std::optional<ShiftFit> best;
  for (double o = pass.first; o <= pass.last + kShiftSlack; o = o + pass.step) {
    GridRange range = grid_range(k_first + o, k_last + o, t0, pass.step, count);
    range.begin = std::max(range.begin, reach.begin);
    range.end = std::min(range.end, reach.end);
    if (range.size() < kMinPairs) continue;
    // The knock trace at this shift, summed beside the WRT trace as it is read.
    const double* x_range = x.data() + (range.begin - reach.begin);
    PairSums sums;
    walk_grid(knock, o, t0, pass.step, range, [&](std::size_t j, double value) {
      const double xv = x_range[j - range.begin];
      y[j - range.begin] = value;
      if (std::isfinite(xv) && std::isfinite(value)) {
        ++sums.pairs;
        sums.x += xv;
        sums.y += value;
      }
    });
    const std::optional<double> r = paired_correlation(x_range, y.data(), range.size(), sums);
    if (!r) continue;
    if (!best || replaces_best(*best, o, *r, pass.rule)) best = ShiftFit{o, *r};
  }
  return best;
}

Result<KnockAlignment> align_knock_log(const AlignConfig& config, const LogData& wrt,
                                       std::span<const double> knock_time,
                                       const std::optional<std::vector<double>>& knock_rpm) {
  if (config.manual_offset_s) return KnockAlignment{*config.manual_offset_s, "manual", {}};
  const std::vector<double>* rpm = find_alias_column(wrt, kEngineSpeedAliases);
  if (rpm == nullptr)
    return make_error("WRT log has no RPM channel for auto alignment; enter a manual offset");
  if (!knock_rpm)
    return make_error("Knock log has no RPM column mapped; map one or enter a manual offset");
  // A time column in milliseconds read as seconds makes a ride span days and
  // its fine grid hundreds of millions of points.
  if (!wrt.time.empty()) {
    const double span = wrt.time.back() - wrt.time.front();
    if (span > kLongestWrtSpan) {
      return make_error(
          fill("WRT log spans {} s, too long to align on RPM; check its time unit or enter a "
               "manual offset",
               {fmt_fixed(span, 0)}));
    }
  }

  const Trace wrt_trace{wrt.time, *rpm};
  const Trace knock_trace{knock_time, *knock_rpm};
  const double search = std::min(config.search_s, kLongestSearch);
  const std::optional<ShiftFit> coarse =
      best_rpm_offset(wrt_trace, knock_trace, {kCoarseStep, -search, search, ShiftRule::coarse});
  if (!coarse)
    return make_error("Logs don't overlap in time at any offset within the search window");
  const std::optional<ShiftFit> fine =
      best_rpm_offset(wrt_trace, knock_trace,
                      {kFineStep, coarse->shift - kFineHalfWidth, coarse->shift + kFineHalfWidth,
                       ShiftRule::strict});
  if (!fine) return make_error("Alignment refine failed");
  if (!(fine->correlation >= config.min_correlation)) {
    return make_error(
        fill("RPM traces only correlate at {} (best offset {} s); enter a manual offset",
             {fmt_fixed(fine->correlation, 2), fmt_signed_fixed(fine->shift, 2)}));
  }
  return KnockAlignment{round_to(fine->shift, 100.0), "rpm_auto",
                        round_to(fine->correlation, 1000.0)};
}

Json knock_alignment_to_json(const std::optional<KnockAlignment>& alignment) {
  if (!alignment) return nullptr;
  Json out = Json::object();
  out["correlation"] = alignment->correlation ? Json(*alignment->correlation) : Json();
  out["method"] = alignment->method;
  out["offset_s"] = alignment->offset_s;
  return out;
}

}  // namespace gearloom
