// Knock log alignment: the shift that puts a knock box's clock onto a WRT
// log's clock, given by hand or found by sliding the knock log's engine-speed
// trace along the WRT log's and taking the best Pearson correlation, first
// over a coarse window (0.1 s steps), then around that result (0.01 s steps).
//
// Cost: the WRT trace is resampled once per pass, over the grid points that
// some shift of the pass can reach; each shift walks only the grid points its
// shifted knock span covers (one forward walk, no copy of the knock times), so
// a shift that cannot overlap costs nothing. The search window is at most a
// day either way and the WRT log at most a day long, and a search whose work
// (the grid points of every shift and the knock samples walked past) would
// pass a fixed budget is refused before it starts, so every accepted
// alignment answers within about 2 s.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/result.h"
#include "engine/logs/log.h"
#include "engine/models/knock.h"

namespace gearloom {

struct AlignConfig {
  std::optional<double> manual_offset_s;
  double search_s = 120.0;
  double min_correlation = 0.8;
  double tolerance_s = 0.05;
};

// The "align" argument: absent or null gives all four defaults; otherwise an
// object (manual_offset_s may be absent or null, the other three present) or
// an array of the four. Another form, a missing field or a field that is not
// a number is refused with a sentence. A number that is not finite, or a
// tolerance_s not above 0 or above 1 s, gives all four defaults.
Result<AlignConfig> read_align_config(const Json* value);

// A series of samples: times and values of equal length.
struct Trace {
  std::span<const double> time;
  std::span<const double> value;
};

// The series read at t0, t0 + step, ... (count points) by linear
// interpolation; NaN where it does not reach or a segment end is blank. The
// times are expected never to decrease.
std::vector<double> resample_on_grid(Trace series, double t0, double step, std::size_t count);

enum class ShiftRule { coarse, strict };

// One pass of the search: shifts first, first + step, ... up to last.
struct ShiftPass {
  double step = 0.1;
  double first = 0.0;
  double last = 0.0;
  ShiftRule rule = ShiftRule::coarse;
};

struct ShiftFit {
  double shift = 0.0;
  double correlation = 0.0;
};

// The best (shift, correlation) of one pass, or none when no shift has 50
// paired grid points with both traces varying.
std::optional<ShiftFit> best_rpm_offset(Trace wrt, Trace knock, const ShiftPass& pass);

// The most work an automatic alignment may take, in steps of about a
// nanosecond here (a knock sample walked past is one, a grid point four to
// eight): about 2 s. A search that would take more is refused at once rather
// than hold the engine for minutes.
inline constexpr std::uint64_t kAlignWorkBudget = 2'000'000'000;

// The work of an automatic alignment with this search window: every coarse
// shift's grid points and the knock samples its walk passes over, counted
// exactly (up to the first sum past the budget), plus the most the fine pass
// can take; 0 when the coarse pass has no shift to evaluate.
std::uint64_t alignment_work(Trace wrt, Trace knock, double search_s);

// The alignment of a knock log (its scaled times and optional engine speed)
// to a WRT log, or the sentence that says why there is none.
Result<KnockAlignment> align_knock_log(const AlignConfig& config, const LogData& wrt,
                                       std::span<const double> knock_time,
                                       const std::optional<std::vector<double>>& knock_rpm);

// {correlation, method, offset_s}, correlation null when absent; null when
// there is no alignment.
Json knock_alignment_to_json(const std::optional<KnockAlignment>& alignment);

}  // namespace gearloom
