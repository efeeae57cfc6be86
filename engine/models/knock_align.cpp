// The alignment search: resampling onto a shared grid, the correlation of one
// shift, the two passes and their rules.
#include "engine/models/knock_align.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "engine/core/fmt.h"
#include "engine/core/huge_pages.h"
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

// The work of an alignment, in steps of about a nanosecond each here: a knock
// sample walked past, a coarse grid point (read, paired, summed twice), a fine
// grid point (the same, over buffers that outgrow the caches on long logs),
// and the set-up of each shift.
constexpr std::uint64_t kSampleWork = 1;
constexpr std::uint64_t kCoarsePointWork = 4;
constexpr std::uint64_t kFinePointWork = 8;
constexpr std::uint64_t kShiftWork = 128;

// A matching tolerance above 0 and at most a second; anything wider would
// count WRT samples far from every knock sample as covered and clean.
bool usable_tolerance(double tolerance_s) { return tolerance_s > 0.0 && tolerance_s <= 1.0; }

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

// One segment of a series, its times shifted: reads any time between them.
struct Segment {
  double a = 0.0;
  double b = 0.0;
  double va = 0.0;
  double vb = 0.0;

  double read(double t) const {
    if (std::isnan(va) || std::isnan(vb)) return kNaN;
    if (b > a) return va + (t - a) / (b - a) * (vb - va);
    return va;
  }
};

Segment segment_of(Trace series, std::size_t i, double shift) {
  return {series.time[i] + shift, series.time[i + 1] + shift, series.value[i], series.value[i + 1]};
}

// Walks the grid points [range.begin, range.end) once, forward, reading the
// series (every time increased by `shift`) at each and handing
// visit(j, value) the value, NaN where the series does not reach. The grid
// points inside one segment are read in a run of their own.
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
  std::size_t j = range.begin;
  while (j < range.end) {
    double t = t0 + static_cast<double>(j) * step;
    while (i + 1 < n && t > series.time[i + 1] + shift) ++i;
    if (t < first || t > last || i + 1 >= n) {
      visit(j, kNaN);
      ++j;
      continue;
    }
    // Later points stay in this segment until one passes its end, which is
    // never past the last time.
    const Segment segment = segment_of(series, i, shift);
    do {
      visit(j, segment.read(t));
      ++j;
      t = t0 + static_cast<double>(j) * step;
    } while (j < range.end && !(t > segment.b));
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

// A buffer of grid values; a day's fine grid is tens of megabytes, whose
// first touch costs far less in huge pages.
std::vector<double> grid_buffer(std::size_t size) {
  std::vector<double> buffer;
  buffer.reserve(size);
  advise_huge_pages(buffer);
  buffer.resize(size);
  return buffer;
}

bool has_shifts(Trace wrt, Trace knock, const ShiftPass& pass) {
  return !wrt.time.empty() && !knock.time.empty() && pass.first <= pass.last + kShiftSlack;
}

// The grid one pass reads: its first time and point count, and the points
// that some shift of the pass can reach.
struct PassGrid {
  double t0 = 0.0;
  std::size_t count = 0;
  GridRange reach;
};

PassGrid pass_grid(Trace wrt, Trace knock, const ShiftPass& pass) {
  PassGrid grid;
  grid.t0 = wrt.time.front();
  grid.count = grid_count(grid.t0, wrt.time.back(), pass.step);
  grid.reach =
      grid_range(knock.time.front() + pass.first, knock.time.back() + pass.last + kShiftSlack,
                 grid.t0, pass.step, grid.count);
  return grid;
}

// Hands visit(shift, range) every shift of the pass, in order, whose knock
// span covers enough reachable grid points to be paired, until visit answers
// false; the shift grows by repeated addition. The other shifts cost nothing.
template <class Visit>
void for_each_shift(Trace knock, const ShiftPass& pass, const PassGrid& grid, Visit visit) {
  const double k_first = knock.time.front();
  const double k_last = knock.time.back();
  for (double o = pass.first; o <= pass.last + kShiftSlack; o = o + pass.step) {
    GridRange range = grid_range(k_first + o, k_last + o, grid.t0, pass.step, grid.count);
    range.begin = std::max(range.begin, grid.reach.begin);
    range.end = std::min(range.end, grid.reach.end);
    if (range.size() >= kMinPairs && !visit(o, range)) return;
  }
}

// The work of one shift of a pass whose grid points cost `point_work` each:
// the shift itself, its grid points, and the knock samples its walk passes
// over between its first and last grid point.
std::uint64_t shift_work(std::span<const double> knock_time, double shift, const PassGrid& grid,
                         double step, GridRange range, std::uint64_t point_work) {
  const double first = grid.t0 + static_cast<double>(range.begin) * step;
  const double last = grid.t0 + static_cast<double>(range.end - 1) * step;
  const std::uint64_t samples =
      segment_at(knock_time, shift, last) - segment_at(knock_time, shift, first);
  return kShiftWork + range.size() * point_work + samples * kSampleWork;
}

// The most knock samples whose times lie within any stretch of `length`.
std::size_t densest_stretch(std::span<const double> time, double length) {
  std::size_t most = 0;
  std::size_t low = 0;
  for (std::size_t high = 0; high < time.size(); ++high) {
    while (time[high] - time[low] > length) ++low;
    most = std::max(most, high - low + 1);
  }
  return most;
}

// The most work the fine pass can take wherever the coarse pass lands: each
// of its 31 or so shifts walks at most the fine grid and at most the knock
// span on it (one point wider each side, one more for rounding), and passes
// over at most the knock samples of one WRT span.
std::uint64_t fine_pass_bound(Trace wrt, Trace knock) {
  const std::uint64_t shifts = static_cast<std::uint64_t>(2.0 * kFineHalfWidth / kFineStep) + 2;
  const std::size_t grid = grid_count(wrt.time.front(), wrt.time.back(), kFineStep);
  const std::size_t span = grid_count(knock.time.front(), knock.time.back(), kFineStep) + 3;
  const std::size_t samples =
      densest_stretch(knock.time, wrt.time.back() - wrt.time.front() + 2.0 * kFineStep);
  return shifts * (kShiftWork + std::min(grid, span) * kFinePointWork + samples * kSampleWork);
}

}  // namespace

Result<AlignConfig> read_align_config(const Json* value) {
  constexpr const char* kUnreadable =
      "align must be an object with search_s, min_correlation and tolerance_s (manual_offset_s "
      "optional), or an array [manual_offset_s, search_s, min_correlation, tolerance_s]";
  if (value == nullptr || value->is_null()) return AlignConfig{};
  const auto fields = record_fields(*value, kAlignKeys, kManualOffsetField);
  if (!fields) return make_error(kUnreadable);
  const std::array<const Json*, 4>& f = *fields;
  const bool has_manual = f[0] != nullptr && !f[0]->is_null();
  const std::optional<double> manual = has_manual ? read_record_number(*f[0]) : std::nullopt;
  const std::optional<double> search = read_record_number(*f[1]);
  const std::optional<double> min_correlation = read_record_number(*f[2]);
  const std::optional<double> tolerance = read_record_number(*f[3]);
  if ((has_manual && !manual) || !search || !min_correlation || !tolerance) {
    return make_error(kUnreadable);
  }
  // Numbers that cannot serve (not finite, or a tolerance outside 0 to 1 s)
  // leave the defaults in force.
  const bool finite = (!manual || std::isfinite(*manual)) && std::isfinite(*search) &&
                      std::isfinite(*min_correlation);
  if (!finite || !usable_tolerance(*tolerance)) return AlignConfig{};
  return AlignConfig{manual, *search, *min_correlation, *tolerance};
}

std::vector<double> resample_on_grid(Trace series, double t0, double step, std::size_t count) {
  std::vector<double> out(count);
  resample_range(series, 0.0, t0, step, {0, count}, out.data());
  return out;
}

std::optional<ShiftFit> best_rpm_offset(Trace wrt, Trace knock, const ShiftPass& pass) {
  if (!has_shifts(wrt, knock, pass)) return std::nullopt;
  const PassGrid grid = pass_grid(wrt, knock, pass);
  // The WRT trace, once, over every grid point some shift can reach.
  std::vector<double> x = grid_buffer(grid.reach.size());
  resample_range(wrt, 0.0, grid.t0, pass.step, grid.reach, x.data());
  std::vector<double> y = grid_buffer(grid.reach.size());

  std::optional<ShiftFit> best;
  for_each_shift(knock, pass, grid, [&](double o, GridRange range) {
    // The knock trace at this shift, summed beside the WRT trace as it is read.
    const double* x_range = x.data() + (range.begin - grid.reach.begin);
    PairSums sums;
    walk_grid(knock, o, grid.t0, pass.step, range, [&](std::size_t j, double value) {
      const double xv = x_range[j - range.begin];
      y[j - range.begin] = value;
      if (std::isfinite(xv) && std::isfinite(value)) {
        ++sums.pairs;
        sums.x += xv;
        sums.y += value;
      }
    });
    const std::optional<double> r = paired_correlation(x_range, y.data(), range.size(), sums);
    if (r && (!best || replaces_best(*best, o, *r, pass.rule))) best = ShiftFit{o, *r};
    return true;
  });
  return best;
}

std::uint64_t alignment_work(Trace wrt, Trace knock, double search_s) {
  const double search = std::min(search_s, kLongestSearch);
  const ShiftPass coarse{kCoarseStep, -search, search, ShiftRule::coarse};
  if (!has_shifts(wrt, knock, coarse)) return 0;
  const PassGrid grid = pass_grid(wrt, knock, coarse);
  std::uint64_t work = 0;
  for_each_shift(knock, coarse, grid, [&](double o, GridRange range) {
    work += shift_work(knock.time, o, grid, coarse.step, range, kCoarsePointWork);
    return work <= kAlignWorkBudget;  // past it the sum no longer matters
  });
  if (work == 0) return 0;  // the coarse pass finds nothing and the fine pass never runs
  return work + fine_pass_bound(wrt, knock);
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
  if (alignment_work(wrt_trace, knock_trace, config.search_s) > kAlignWorkBudget) {
    return make_error("Search window too wide for these logs; narrow it or enter a manual offset");
  }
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
