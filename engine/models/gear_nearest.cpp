// The nearest gear by sign and magnitude.
//
// For a finite ratio r, not 0, and gears g of one sign ordered by magnitude,
// r / g moves one way along them (rounded division keeps the order, and so
// does the subtraction of 1), so the distance does not rise and then does
// not fall when r and g share a sign (the turn is where |g| passes |r|), and
// only does not rise when they do not. The nearest of a side is therefore
// beside the turn, or the gear of largest magnitude; the gears exactly as near
// (by rounding, or beyond the range of the division) form one run around it,
// whose ends a bisection finds and whose lowest gear number a tree of
// minimums gives. That search relies on no bound of rounding error; the
// shortcut taken first for a ratio close to one well-separated gear does,
// with a margin of thousands of times the error.
// Gears of the other sign, of 0 or infinite are at least 1 away from such a
// ratio (exactly 1 for an infinite gear, infinitely far for a gear of 0), so
// they are only looked at when the ratio's own side has nothing nearer than
// 1. A ratio of 0 is 1 away from every gear but 0, and an infinite ratio is
// infinitely far from every finite gear.
#include "engine/models/gear_nearest.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/first_failing.h"

namespace gearloom {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Below this many gears a count of the magnitudes up to a ratio's beats a
// bisection.
constexpr std::size_t kShortList = 16;

// The shortcut of a side (see Side::shortcut): a ratio this far inside a
// gear's cell, of a gear this far apart from its neighbours, and this near
// to it. Gears whose magnitudes leave this range take no shortcut, so that
// reciprocals and harmonic means stay ordinary numbers.
constexpr double kCutMargin = 1e-12;
constexpr double kApart = 1e-9;
constexpr double kShortcutReach = 0.5;
constexpr double kCutRange = 1e150;

double gear_distance(double ratio, double gear) { return std::abs(ratio / gear - 1.0); }

// How many of the ascending values lie below `value`.
std::size_t count_below(const std::vector<double>& values, double value) {
  if (values.size() <= kShortList) {
    std::size_t count = 0;
    for (double v : values) count += v < value ? 1 : 0;
    return count;
  }
  return static_cast<std::size_t>(std::lower_bound(values.begin(), values.end(), value) -
                                  values.begin());
}

// How many of the ascending values are not above `value`.
std::size_t count_up_to(const std::vector<double>& values, double value) {
  if (values.size() <= kShortList) {
    std::size_t count = 0;
    for (double v : values) count += v <= value ? 1 : 0;
    return count;
  }
  return static_cast<std::size_t>(std::upper_bound(values.begin(), values.end(), value) -
                                  values.begin());
}

// The nearer of two matches, the lower gear number when equally near.
void keep_nearer(std::optional<GearMatch>& best, GearMatch match) {
  if (!best || match.distance < best->distance ||
      (match.distance == best->distance && match.index < best->index)) {
    best = match;
  }
}

void keep_first(std::optional<std::uint32_t>& first, std::uint32_t index) {
  if (!first) first = index;
}

}  // namespace

NearestGear::LowestIndex::LowestIndex(const std::vector<std::uint32_t>& indices)
    : size_(indices.size()), tree_(2 * indices.size()) {
  std::copy(indices.begin(), indices.end(), tree_.begin() + static_cast<std::ptrdiff_t>(size_));
  for (std::size_t i = size_; i-- > 1;) tree_[i] = std::min(tree_[2 * i], tree_[2 * i + 1]);
}

std::uint32_t NearestGear::LowestIndex::over(std::size_t from, std::size_t to) const {
  std::uint32_t lowest = std::numeric_limits<std::uint32_t>::max();
  for (from += size_, to += size_; from < to; from /= 2, to /= 2) {
    if (from % 2 == 1) lowest = std::min(lowest, tree_[from++]);
    if (to % 2 == 1) lowest = std::min(lowest, tree_[--to]);
  }
  return lowest;
}

namespace {

// The places of the finite gears of one sign by ascending magnitude, the
// lower gear number first among equal ones.
std::vector<std::uint32_t> side_order(const std::vector<double>& ratios, bool negative) {
  std::vector<std::uint32_t> order;
  for (std::uint32_t k = 0; k < ratios.size(); ++k) {
    const double g = ratios[k];
    if (std::isfinite(g) && (negative ? g < 0 : g > 0)) order.push_back(k);
  }
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return std::abs(ratios[a]) < std::abs(ratios[b]);
  });
  return order;
}

std::vector<std::uint32_t> first_of_each(const std::vector<double>& ratios,
                                         const std::vector<std::uint32_t>& order) {
  std::vector<std::uint32_t> firsts;
  for (std::uint32_t k : order) {
    if (firsts.empty() || ratios[firsts.back()] != ratios[k]) firsts.push_back(k);
  }
  return firsts;
}

}  // namespace

NearestGear::Side::Side(const std::vector<double>& ratios, bool negative)
    : indices_(first_of_each(ratios, side_order(ratios, negative))), lowest_(indices_) {
  values_.reserve(indices_.size());
  magnitudes_.reserve(indices_.size());
  for (std::uint32_t k : indices_) {
    values_.push_back(ratios[k]);
    magnitudes_.push_back(std::abs(ratios[k]));
  }
  add_cuts();
}

// Between two neighbouring magnitudes the nearer gear changes where both are
// equally far, at their harmonic mean.
void NearestGear::Side::add_cuts() {
  const std::size_t count = magnitudes_.size();
  for (double m : magnitudes_) {
    if (!(m >= 1.0 / kCutRange && m <= kCutRange)) return;
  }
  for (std::size_t j = 0; j + 1 < count; ++j) {
    cuts_.push_back(2.0 / (1.0 / magnitudes_[j] + 1.0 / magnitudes_[j + 1]));
  }
  for (std::size_t j = 0; j < count; ++j) {
    const bool after = j == 0 || magnitudes_[j] > magnitudes_[j - 1] * (1.0 + kApart);
    const bool before = j + 1 == count || magnitudes_[j + 1] > magnitudes_[j] * (1.0 + kApart);
    apart_.push_back(after && before ? 1 : 0);
  }
}

double NearestGear::Side::distance(double ratio, std::size_t place) const {
  return gear_distance(ratio, values_[place]);
}

// The shortcut: when the ratio's magnitude lies inside the cell of one gear
// (between the cuts on either side) by more than kCutMargin, that gear is
// apart from its neighbours by more than kApart, and its distance is at most
// kShortcutReach, then each neighbour is farther by at least about 1e-12
// while rounding moves a distance by a few 1e-16 at most: the gear is the
// one nearest, strictly, and needs no other division. Anything else takes
// the exact search.
inline bool NearestGear::Side::shortcut(double ratio, GearMatch& match) const {
  if (apart_.empty()) return false;
  const double magnitude = std::abs(ratio);
  const std::size_t cell = count_below(cuts_, magnitude);
  const bool clear_below = cell == 0 || magnitude > cuts_[cell - 1] * (1.0 + kCutMargin);
  const bool clear_above = cell == cuts_.size() || magnitude < cuts_[cell] * (1.0 - kCutMargin);
  if (!(clear_below && clear_above && apart_[cell] != 0)) return false;
  const double d = distance(ratio, cell);
  if (!(d <= kShortcutReach)) return false;
  match = {indices_[cell], d};
  return true;
}

GearMatch NearestGear::Side::same_sign(double ratio) const {
  GearMatch match;
  return shortcut(ratio, match) ? match : exact_same_sign(ratio);
}

// Below the turn (magnitudes up to the ratio's) the distance does not rise,
// above it it does not fall: the nearest is beside the turn, and the run of
// gears as near reaches from there into one or both parts.
GearMatch NearestGear::Side::exact_same_sign(double ratio) const {
  const std::size_t count = values_.size();
  const std::size_t turn = count_up_to(magnitudes_, std::abs(ratio));
  const double below = turn > 0 ? distance(ratio, turn - 1) : kInfinity;
  const double above = turn < count ? distance(ratio, turn) : kInfinity;
  const double nearest = turn == 0 ? above : turn == count ? below : std::min(below, above);
  const std::size_t from =
      turn > 0 && below == nearest ? run_start(ratio, turn - 1, nearest) : turn;
  const std::size_t to = turn < count && above == nearest ? run_end(ratio, turn, nearest) : turn;
  return {to - from == 1 ? indices_[from] : lowest_.over(from, to), nearest};
}

// The distance does not rise toward the largest magnitude; the run as near
// as that one ends the list.
GearMatch NearestGear::Side::other_sign(double ratio) const {
  const std::size_t last = values_.size() - 1;
  const double nearest = distance(ratio, last);
  const std::size_t from = run_start(ratio, last, nearest);
  return {from == last ? indices_[last] : lowest_.over(from, last + 1), nearest};
}

// The first place of the run of gears as near as the one at `place`, where
// the distance does not rise up to `place`. The gear before is checked
// first: a run is mostly one gear long.
std::size_t NearestGear::Side::run_start(double ratio, std::size_t place, double nearest) const {
  if (place == 0 || distance(ratio, place - 1) > nearest) return place;
  return first_failing(0, place - 1, [&](std::size_t j) { return distance(ratio, j) > nearest; });
}

// One past the last place of the run of gears as near as the one at
// `place`, where the distance does not fall from `place` on.
std::size_t NearestGear::Side::run_end(double ratio, std::size_t place, double nearest) const {
  const std::size_t count = values_.size();
  if (place + 1 == count || distance(ratio, place + 1) > nearest) return place + 1;
  return first_failing(place + 2, count,
                       [&](std::size_t j) { return distance(ratio, j) <= nearest; });
}

NearestGear::NearestGear(const std::vector<double>& ratios)
    : positive_(ratios, false), negative_(ratios, true) {
  for (std::uint32_t k = 0; k < ratios.size(); ++k) {
    const double g = ratios[k];
    if (std::isnan(g)) continue;
    if (g == 0) {
      keep_first(first_zero_, k);
    } else {
      keep_first(first_number_not_zero_, k);
    }
    if (std::isinf(g)) {
      keep_first(first_infinite_, k);
    } else {
      keep_first(first_finite_, k);
    }
  }
}

std::optional<GearMatch> NearestGear::find(double ratio) const {
  if (std::isnan(ratio)) return std::nullopt;
  if (ratio == 0) {
    if (!first_number_not_zero_) return std::nullopt;
    return GearMatch{*first_number_not_zero_, 1.0};
  }
  if (std::isinf(ratio)) {
    if (!first_finite_) return std::nullopt;
    return GearMatch{*first_finite_, kInfinity};
  }
  const Side& own = ratio > 0 ? positive_ : negative_;
  const Side& other = ratio > 0 ? negative_ : positive_;
  std::optional<GearMatch> best;
  if (!own.empty()) {
    best = own.same_sign(ratio);
    if (best->distance < 1.0) return best;
  }
  if (!other.empty()) keep_nearer(best, other.other_sign(ratio));
  if (first_zero_) keep_nearer(best, {*first_zero_, kInfinity});
  if (first_infinite_) keep_nearer(best, {*first_infinite_, 1.0});
  return best;
}

// The shortcut of a positive ratio is tried in the loop itself, where it is
// inlined.
std::vector<std::uint32_t> NearestGear::assign(const std::vector<double>& ratios,
                                               double tolerance) const {
  std::vector<std::uint32_t> gears(ratios.size(), 0);
  for (std::size_t i = 0; i < ratios.size(); ++i) {
    const double ratio = ratios[i];
    GearMatch match;
    if (!(ratio > 0 && ratio < kInfinity && positive_.shortcut(ratio, match))) {
      const std::optional<GearMatch> found = find(ratio);
      if (!found) continue;
      match = *found;
    }
    if (match.distance <= tolerance) gears[i] = match.index + 1;
  }
  return gears;
}

}  // namespace gearloom
