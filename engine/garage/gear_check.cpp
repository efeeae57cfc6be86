// The gearing check of one log against the picked bike.
#include "engine/garage/gear_check.h"

#include <algorithm>
#include <cmath>

#include "engine/core/fmt.h"
#include "engine/garage/bike_json.h"
#include "engine/garage/bike_read.h"

namespace gearloom {
namespace {

// Compares the rpm per km/h values found in a log with those the bike's gearing predicts and words
// the outcome as notes. check_log_gearing first turns away input it can't use, then pairs clusters
// with gears and takes the median of measured / model as the common scale. The residuals, implied
// rear sprocket, needed tire circumference and attribution all follow from that scale, so a wrong
// pairing would shift every one of them. write_gear_check turns the result into JSON.
constexpr double kAgreeBand = 0.03;
// Like kAgreeBand a fraction of |scale - 1|, while kResidualPct is in percent. The agree band is
// tested first, so "tire" covers only offsets above 0.03 and up to 0.04.
constexpr double kTireBand = 0.04;
constexpr double kResidualPct = 2.0;
constexpr double kMeanPenalty = 0.05;
// A gearbox has at most 12 ratios; beyond that the set search would grow
// without bound (C(30, 15) sets), so it is not made.
constexpr std::size_t kMostSearchedGears = 12;

// True for an empty list, so a log without clusters passes here and gets its own note later.
bool all_positive(std::span<const double> values) {
  return std::all_of(values.begin(), values.end(), is_positive);
}

std::string join(const std::vector<std::string>& names, std::string_view separator) {
  std::string text;
  for (const std::string& name : names) {
    if (!text.empty()) text += separator;
    text += name;
  }
  return text;
}

// The gear index of each cluster: in order when the counts agree, else the
// increasing gear set of the lowest cost (the earliest on a tie).
std::vector<std::size_t> pair_clusters(std::span<const double> measured,
                                       std::span<const double> model) {
  if (measured.size() == model.size()) {
    std::vector<std::size_t> in_order(measured.size());
    for (std::size_t i = 0; i < in_order.size(); ++i) in_order[i] = i;
    return in_order;
  }
  std::vector<std::vector<std::size_t>> sets;
  std::vector<std::size_t> current;
  // Needs fewer clusters than gears: with more, no set would exist and sets.front() would be
  // invalid. The caller has ruled that out. For model {100, 70, 50} and measured {70, 50}, the set
  // {1, 2} costs 0 and {0, 1} about 0.006, so the clusters go to the second and third gear.
  each_combination(model.size(), measured.size(), 0, current, sets);
  std::size_t best_set = 0;
  double best_cost = gear_set_cost(measured, model, sets.front());
  for (std::size_t i = 1; i < sets.size(); ++i) {
    const double cost = gear_set_cost(measured, model, sets[i]);
    if (cost < best_cost) {
      best_cost = cost;
      best_set = i;
    }
  }
  return sets[best_set];
}

// Reads the circumference and both sprockets unchecked, so it may run only once the gear model was
// built. With scale 1.05 and a 2000 mm tire, the needed circumference is 1905 mm (-4.8 %); 0.05 is
// beyond the tire band, so the note says the speed reads about 5 % low.
std::string sprocket_note(const GarageBike& bike, double scale, double needed_circ, double d) {
  const double circ = *bike.tire_circ_mm;
  std::string cause;
  if (d <= kTireBand) {
    cause = "That is within normal tire load/wear shrink: likely the tire circumference.";
  } else {
    cause = fill(
        "A tire can't be that far off (load/wear shrink is a few %), so the logged speed most "
        "likely reads about {} % {} (speed sensor/channel calibration), not the tire.",
        {fmt_fixed(std::fabs(1 - 1 / scale) * 100, 0), scale > 1 ? "low" : "high"});
  }
  return fill(
      "With {}/{} sprockets the tire would have to be {} mm around instead of {} mm ({} %). {}",
      {fmt_num(*bike.front), fmt_num(*bike.rear), fmt_fixed(needed_circ, 0), fmt_fixed(circ, 0),
       fmt_signed_fixed((needed_circ / circ - 1) * 100, 1), cause});
}

std::string gearing_note(const GarageBike& bike, double scale, double implied_rear, double d) {
  if (d <= kAgreeBand) {
    return fill("Log and garage gearing agree within {} %.", {fmt_fixed(d * 100, 1)});
  }
  const std::string front = fmt_num(*bike.front);
  // The last figure is what the whole-tooth sprocket leaves unexplained: rear 45 at scale 1.05
  // implies 47 teeth, 47 / 45 explains 1.0444, and +0.5 % is left.
  return fill(
      "The log's rpm \u00f7 speed runs {} % against the garage gearing. Only if the bike was NOT "
      "on the garage sprockets: {}/{} instead of {}/{} would explain it ({} % left).",
      {fmt_signed_fixed((scale - 1) * 100, 1), front, fmt_num(implied_rear), front,
       fmt_num(*bike.rear), fmt_signed_fixed((scale / (implied_rear / *bike.rear) - 1) * 100, 1)});
}

Json optional_number(const std::optional<double>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

Result<GearCheck> check_log_gearing(const GarageBike& bike, std::span<const double> measured) {
  const std::optional<std::vector<double>> model = rpm_per_kmh_by_gear(bike);
  if (!model) {
    return make_error(
        fill("Garage bike is missing {} for the gear model", {join(bike.missing, ", ")}));
  }
  // Must come before the pairing, which divides by the model values and takes logarithms of the
  // ratios.
  if (!all_positive(*model) || !all_positive(measured)) {
    return make_error("Gear ratios must be positive finite numbers for the gear check");
  }
  const std::size_t gears = model->size();
  const std::size_t clusters = measured.size();
  GearCheck check;
  for (std::size_t i = 0; i < gears; ++i) {
    check.rows.push_back({static_cast<std::uint32_t>(i + 1), (*model)[i], {}, {}});
  }
  // Returns with the expected values alone; the median below needs at least one ratio.
  if (clusters == 0) {
    check.notes.emplace_back("No gear clusters in the log");
    return check;
  }
  if (clusters > gears) {
    return make_error(fill("{} clusters in the log but only {} gears in the garage",
                           {fmt_uint(clusters), fmt_uint(gears)}));
  }
  if (clusters < gears) {
    // The limit applies only when a search is needed: 13 gears with 13 clusters are paired in
    // order.
    if (gears > kMostSearchedGears) {
      return make_error(fill("Garage bike lists {} gear ratios; the gear check takes at most 12",
                             {fmt_uint(gears)}));
    }
    check.notes.push_back(
        fill("{} clusters in the log vs {} gears in the garage; matched by the most consistent "
             "gear set",
             {fmt_uint(clusters), fmt_uint(gears)}));
  }
  const std::vector<std::size_t> pairs = pair_clusters(measured, *model);
  std::vector<double> ratios;
  ratios.reserve(clusters);
  for (std::size_t i = 0; i < clusters; ++i) ratios.push_back(measured[i] / (*model)[pairs[i]]);
  std::sort(ratios.begin(), ratios.end());
  // The median keeps one odd gear from dragging the scale: ratios 1.00, 1.00 and 1.10 give 1.00,
  // and the third gear shows its full 10 % as residual. With an even count this is the upper of
  // the two middle ratios.
  const double scale = ratios[clusters / 2];
  // Gears without a cluster keep empty measured and residual values, which the search for the
  // worst gear skips.
  for (std::size_t i = 0; i < clusters; ++i) {
    GearCheckRow& row = check.rows[pairs[i]];
    row.measured = measured[i];
    row.residual_pct = (measured[i] / (row.expected * scale) - 1) * 100;
  }
  // Rpm per km/h grows with the rear sprocket and falls with the tire circumference, hence times
  // scale here and divided by it below. Teeth are rounded to a whole number.
  const double implied_rear = std::round(*bike.rear * scale);
  const double needed_circ = *bike.tire_circ_mm / scale;
  const double d = std::fabs(scale - 1);
  check.scale = scale;
  check.implied_rear = implied_rear;
  check.needed_circ_mm = needed_circ;
  check.attribution = d <= kAgreeBand ? "agree" : d <= kTireBand ? "tire" : "speed_signal";
  if (d > kAgreeBand) check.notes.push_back(sprocket_note(bike, scale, needed_circ, d));
  check.notes.push_back(gearing_note(bike, scale, implied_rear, d));
  double worst = 0;
  for (const GearCheckRow& row : check.rows) {
    if (row.residual_pct) worst = std::max(worst, std::fabs(*row.residual_pct));
  }
  if (worst > kResidualPct) {
    check.notes.push_back(
        fill("After the common scale one gear is still {} % off: check the gearbox ratios in the "
             "garage.",
             {fmt_fixed(worst, 1)}));
  }
  return check;
}

Json write_gear_check(const GearCheck& check) {
  Json rows = Json::array();
  for (const GearCheckRow& row : check.rows) {
    rows.push_back({{"gear", row.gear},
                    {"expected", row.expected},
                    {"measured", optional_number(row.measured)},
                    {"residual_pct", optional_number(row.residual_pct)}});
  }
  return {{"rows", std::move(rows)},
          {"scale", optional_number(check.scale)},
          {"implied_rear", optional_number(check.implied_rear)},
          {"needed_circ_mm", optional_number(check.needed_circ_mm)},
          {"attribution", check.attribution ? Json(*check.attribution) : Json(nullptr)},
          {"notes", check.notes}};
}

// `current` must start empty and is restored on return; the index pushed at each level is popped
// before the next is tried. Count 3 and k 2 give {0, 1}, {0, 2}, {1, 2}. A branch that runs out of
// indices adds nothing.
void each_combination(std::size_t count, std::size_t k, std::size_t start,
                      std::vector<std::size_t>& current,
                      std::vector<std::vector<std::size_t>>& result) {
  if (current.size() == k) {
    result.push_back(current);
    return;
  }
  for (std::size_t i = start; i < count; ++i) {
    current.push_back(i);
    each_combination(count, k, i + 1, current, result);
    current.pop_back();
  }
}

// Needs at least one pair, since both averages divide by n, and positive values for the
// logarithms. A common factor between log and model only moves the mean, so the variance measures
// how well the gear spacing fits.
double gear_set_cost(std::span<const double> measured, std::span<const double> model,
                     std::span<const std::size_t> index) {
  const std::size_t n = std::min(measured.size(), index.size());
  std::vector<double> logs(n);
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    logs[i] = std::log(measured[i] / model[index[i]]);
    sum += logs[i];
  }
  const double mean = sum / static_cast<double>(n);
  double squares = 0;
  for (const double x : logs) squares += (x - mean) * (x - mean);
  const double variance = squares / static_cast<double>(n);
  // The small mean term decides between sets that fit equally well. In an evenly stepped box {100,
  // 80, 64}, measured {80, 64} has zero variance on both {0, 1} and {1, 2}; the mean term adds
  // about 0.0025 to the first, so the set nearest scale 1 wins.
  return kMeanPenalty * mean * mean + variance;
}

}  // namespace gearloom
