// Target-AFR suggestion: zones, zone targets, limits and the per-run step.
//
// Cost: one pass to sort the cells into zones, one smoothing pass (nine reads
// per free cell) when the table is at least 3 x 3, one pass for the limits and
// one for the step; the grids are the table's size. Nothing here throws or
// keeps state.
#include "engine/analysis/afrtarget.h"
#include "engine/core/settings_record.h"

#include <cmath>
#include <initializer_list>
#include <string_view>

#include "engine/analysis/smooth.h"
#include "engine/core/args.h"
#include "engine/core/fmt.h"
#include "engine/tables/views.h"

namespace gearloom {

namespace {

// Differences within this much of the step still count as one step.
constexpr double kStepSlack = 1e-9;
// A proposal closer than this to the current value is no change.
constexpr double kSmallestChange = 0.005;

constexpr const char* kClosedLoopNote =
    "The SC82 may run closed-loop O2 at cruise; 14.7 targets there may be ignored by the ECU "
    "(unverified).";

// ---- Reading the settings record -------------------------------------------

constexpr std::size_t kConfigFieldCount = 19;
constexpr std::size_t kCruiseRpmField = 11;
constexpr std::size_t kWotChoiceField = 17;
constexpr std::size_t kSmoothField = 18;

constexpr std::array<std::string_view, kConfigFieldCount> kConfigKeys = {
    "wot_default", "wot_min",    "wot_max",     "wot_hot_rpm", "wot_hot_afr",
    "wot_kpa",     "wot_tps",    "wot_min_rpm", "cruise_afr",  "cruise_min",
    "cruise_kpa",  "cruise_rpm", "idle_rpm",    "no_lean_kpa", "no_lean_afr",
    "richest",     "step",       "wot_choice",  "smooth"};

// The fields that are one plain number, by their position in the record.
struct NumberField {
  std::size_t index;
  double AfrTargetConfig::*member;
};

constexpr std::array<NumberField, 16> kNumberFields = {{
    {0, &AfrTargetConfig::wot_default},
    {1, &AfrTargetConfig::wot_min},
    {2, &AfrTargetConfig::wot_max},
    {3, &AfrTargetConfig::wot_hot_rpm},
    {4, &AfrTargetConfig::wot_hot_afr},
    {5, &AfrTargetConfig::wot_kpa},
    {6, &AfrTargetConfig::wot_tps},
    {7, &AfrTargetConfig::wot_min_rpm},
    {8, &AfrTargetConfig::cruise_afr},
    {9, &AfrTargetConfig::cruise_min},
    {10, &AfrTargetConfig::cruise_kpa},
    {12, &AfrTargetConfig::idle_rpm},
    {13, &AfrTargetConfig::no_lean_kpa},
    {14, &AfrTargetConfig::no_lean_afr},
    {15, &AfrTargetConfig::richest},
    {16, &AfrTargetConfig::step},
}};

using ConfigFields = std::array<const Json*, kConfigFieldCount>;

std::optional<double> number_of(const Json& value) { return read_record_number(value); }

std::optional<std::array<double, 2>> read_rpm_band(const Json& value) {
  if (!value.is_array() || value.size() != 2) return std::nullopt;
  const std::optional<double> low = number_of(value[0]);
  const std::optional<double> high = number_of(value[1]);
  if (!low || !high) return std::nullopt;
  return std::array<double, 2>{*low, *high};
}

// Missing or null is no choice; a number is the choice; anything else fails.
bool read_wot_choice(const Json* value, std::optional<double>& out) {
  if (value == nullptr || value->is_null()) return true;
  out = number_of(*value);
  return out.has_value();
}

// ---- The suggestion ----------------------------------------------------------

// Limits v to [lo, hi]; a value that is not a number stays as it is.
double clamp_to(double v, double lo, double hi) {
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return v;
}

std::string settings_refusal(std::string_view tmpl, std::initializer_list<std::string_view> args) {
  return "Target AFR settings: " + fill(tmpl, args);
}

// The full-throttle targets of one run: T for the table, H from the hot RPM up.
struct WotTargets {
  const AfrTargetConfig& config;
  double target = 0.0;
  double hot = 0.0;

  // W(R): the full-throttle target of a cell in the row at `rpm`.
  double at(double rpm) const {
    return clamp_to(rpm >= config.wot_hot_rpm ? hot : target, config.wot_min, config.wot_max);
  }

  // E(R): where the transition zone ends; below wot_min_rpm always the
  // default, whatever the rider picked.
  double transition_end(double rpm) const {
    return rpm >= config.wot_min_rpm ? at(rpm) : config.wot_default;
  }
};

// Assumes wot_max is not below wot_min.
WotTargets plan_wot_targets(const AfrTargetConfig& config) {
  WotTargets wot{config};
  wot.target =
      clamp_to(config.wot_choice.value_or(config.wot_default), config.wot_min, config.wot_max);
  wot.hot = std::fmin(wot.target, std::fmax(config.wot_hot_afr, config.wot_min));
  return wot;
}

struct ZonedCell {
  AfrZone zone = AfrZone::other;
  double target = 0.0;
};

// The first rule that matches a cell at `rpm` and `load` with current value
// `value` decides its zone and its zone target.
ZonedCell zone_cell(double rpm, double load, double value, AfrLoadAxis axis,
                    const AfrTargetConfig& c, const WotTargets& wot) {
  if (rpm < c.idle_rpm) return {AfrZone::idle, value};
  if (axis == AfrLoadAxis::tps) {
    if (load >= c.wot_tps && rpm >= c.wot_min_rpm) return {AfrZone::wot, wot.at(rpm)};
    return {AfrZone::other, value};
  }
  if (load >= c.wot_kpa && rpm >= c.wot_min_rpm) return {AfrZone::wot, wot.at(rpm)};
  if (load <= c.cruise_kpa && c.cruise_rpm[0] <= rpm && rpm <= c.cruise_rpm[1]) {
    return {AfrZone::cruise, c.cruise_afr};
  }
  if (load > c.cruise_kpa) {
    const double t = clamp_to((load - c.cruise_kpa) / (c.wot_kpa - c.cruise_kpa), 0.0, 1.0);
    return {AfrZone::transition, c.cruise_afr + t * (wot.transition_end(rpm) - c.cruise_afr)};
  }
  return {AfrZone::other, value};
}

struct ZonePlan {
  AfrZoneGrid zones;
  Rows targets;
};

ZonePlan plan_zones(const Rows& current, const std::vector<double>& rpm_axis,
                    const std::vector<double>& load_axis, AfrLoadAxis axis,
                    const AfrTargetConfig& config, const WotTargets& wot) {
  ZonePlan plan;
  plan.zones.reserve(current.size());
  plan.targets.reserve(current.size());
  for (std::size_t r = 0; r < current.size(); ++r) {
    std::vector<AfrZone>& zones = plan.zones.emplace_back();
    Row& targets = plan.targets.emplace_back();
    zones.reserve(current[r].size());
    targets.reserve(current[r].size());
    for (std::size_t c = 0; c < current[r].size(); ++c) {
      const ZonedCell cell = zone_cell(rpm_axis[r], load_axis[c], current[r][c], axis, config, wot);
      zones.push_back(cell.zone);
      targets.push_back(cell.target);
    }
  }
  return plan;
}

bool any_cell_in(const AfrZoneGrid& zones, bool (*pick)(AfrZone)) {
  for (const std::vector<AfrZone>& row : zones) {
    for (AfrZone zone : row) {
      if (pick(zone)) return true;
    }
  }
  return false;
}

// The table must be rectangular and covered by its axes.
std::optional<Error> check_table_shape(const Rows& current, const std::vector<double>& rpm_axis,
                                       const std::vector<double>& load_axis) {
  if (current.empty()) return std::nullopt;
  const std::size_t cols = current.front().size();
  for (std::size_t r = 1; r < current.size(); ++r) {
    if (current[r].size() != cols) {
      return make_error(fill("Row {} of this Target AFR table has {} cells, not {} like the first",
                             {fmt_uint(r + 1), fmt_uint(current[r].size()), fmt_uint(cols)}));
    }
  }
  if (current.size() > rpm_axis.size()) {
    return make_error(fill("This Target AFR table has {} rows but only {} RPM breakpoints",
                           {fmt_uint(current.size()), fmt_uint(rpm_axis.size())}));
  }
  if (cols > load_axis.size()) {
    return make_error(fill("This Target AFR table has {} columns but only {} load breakpoints",
                           {fmt_uint(cols), fmt_uint(load_axis.size())}));
  }
  return std::nullopt;
}

// Settings that contradict each other where the table would use them.
std::optional<Error> check_zone_settings(const AfrZoneGrid& zones, const AfrTargetConfig& c) {
  if (c.cruise_afr < c.cruise_min &&
      any_cell_in(zones, [](AfrZone z) { return z == AfrZone::cruise; })) {
    return make_error(settings_refusal("cruise_afr {} must not be below cruise_min {}",
                                       {fmt_num(c.cruise_afr), fmt_num(c.cruise_min)}));
  }
  if (c.step < 0.0 && any_cell_in(zones, [](AfrZone z) { return z != AfrZone::idle; })) {
    return make_error(settings_refusal("step {} must not be negative", {fmt_num(c.step)}));
  }
  return std::nullopt;
}

// One gentle pass with fixed settings; only full-throttle, cruise and
// transition cells move.
Rows smooth_zone_targets(const Rows& targets, const AfrZoneGrid& zones) {
  CellMask pins;
  pins.reserve(zones.size());
  for (const std::vector<AfrZone>& row : zones) {
    std::vector<bool>& line = pins.emplace_back();
    for (AfrZone zone : row) line.push_back(zone == AfrZone::idle || zone == AfrZone::other);
  }
  const SmoothConfig gentle{.strength = 0.5,
                            .passes = 1,
                            .max_change_abs = 0.3,
                            .max_change_pct = 3.0,
                            .pin_edges = false};
  return smooth_table(targets, pins, gentle).values;
}

bool wants_smoothing(const Rows& targets, const AfrTargetConfig& config) {
  return config.smooth && targets.size() >= 3 && targets.front().size() >= 3;
}

// The richest bound, the lean limit at high IAP load, then the zone's range.
double limit_target(double v, AfrZone zone, double load, AfrLoadAxis axis,
                    const AfrTargetConfig& c) {
  v = std::fmax(v, c.richest);
  if (axis == AfrLoadAxis::iap && load >= c.no_lean_kpa) v = std::fmin(v, c.no_lean_afr);
  if (zone == AfrZone::wot) return clamp_to(v, c.wot_min, c.wot_max);
  if (zone == AfrZone::cruise) return clamp_to(v, c.cruise_min, c.cruise_afr);
  return v;
}

Rows limit_targets(const Rows& current, const ZonePlan& plan, const std::vector<double>& load_axis,
                   AfrLoadAxis axis, const AfrTargetConfig& config) {
  Rows desired = plan.targets;
  for (std::size_t r = 0; r < desired.size(); ++r) {
    for (std::size_t c = 0; c < desired[r].size(); ++c) {
      const AfrZone zone = plan.zones[r][c];
      desired[r][c] = zone == AfrZone::idle
                          ? current[r][c]
                          : limit_target(desired[r][c], zone, load_axis[c], axis, config);
    }
  }
  return desired;
}

// Moves one cell from `value` toward `desired` by at most `step`, rounded to
// hundredths of an AFR; counts into the suggestion.
double step_cell(double value, double desired, double step, AfrTargetSuggestion& out) {
  const double d = desired - value;
  if (std::fabs(d) > step + kStepSlack) ++out.cells_step_limited;
  double p = std::round((value + clamp_to(d, -step, step)) * 100.0) / 100.0;
  if (std::fabs(p - value) > step + kStepSlack) p = value + std::copysign(step, p - value);
  if (std::fabs(p - value) >= kSmallestChange) {
    ++out.cells_changed;
    return p;
  }
  return value;
}

void step_toward_desired(const Rows& current, double step, AfrTargetSuggestion& out) {
  out.proposed = current;
  for (std::size_t r = 0; r < current.size(); ++r) {
    for (std::size_t c = 0; c < current[r].size(); ++c) {
      if (out.zones[r][c] == AfrZone::idle) continue;
      out.proposed[r][c] = step_cell(current[r][c], out.desired[r][c], step, out);
    }
  }
}

}  // namespace

std::optional<AfrTargetConfig> read_afr_target_config(const Json* value) {
  if (value == nullptr) return std::nullopt;
  const std::optional<ConfigFields> fields = record_fields(*value, kConfigKeys, kWotChoiceField);
  if (!fields) return std::nullopt;
  const ConfigFields& f = *fields;
  AfrTargetConfig config;
  for (const NumberField& field : kNumberFields) {
    const std::optional<double> number = number_of(*f[field.index]);
    if (!number) return std::nullopt;
    config.*field.member = *number;
  }
  const std::optional<std::array<double, 2>> band = read_rpm_band(*f[kCruiseRpmField]);
  if (!band) return std::nullopt;
  config.cruise_rpm = *band;
  if (!read_wot_choice(f[kWotChoiceField], config.wot_choice)) return std::nullopt;
  if (!f[kSmoothField]->is_boolean()) return std::nullopt;
  config.smooth = f[kSmoothField]->get<bool>();
  return config;
}

Result<AfrTargetSuggestion> suggest_afr_targets(const Rows& current,
                                                const std::vector<double>& rpm_axis,
                                                const std::vector<double>& load_axis,
                                                AfrLoadAxis load, const AfrTargetConfig& config) {
  if (std::optional<Error> error = check_table_shape(current, rpm_axis, load_axis)) {
    return std::move(*error);
  }
  if (config.wot_max < config.wot_min) {
    return make_error(settings_refusal("wot_max {} must not be below wot_min {}",
                                       {fmt_num(config.wot_max), fmt_num(config.wot_min)}));
  }
  const WotTargets wot = plan_wot_targets(config);
  ZonePlan plan = plan_zones(current, rpm_axis, load_axis, load, config, wot);
  if (std::optional<Error> error = check_zone_settings(plan.zones, config)) {
    return std::move(*error);
  }
  if (wants_smoothing(plan.targets, config)) {
    plan.targets = smooth_zone_targets(plan.targets, plan.zones);
  }

  AfrTargetSuggestion out;
  out.desired = limit_targets(current, plan, load_axis, load, config);
  out.zones = std::move(plan.zones);
  step_toward_desired(current, config.step, out);
  out.wot_target = wot.target;
  out.wot_source = config.wot_choice ? "torque A/B" : "default 13.0 (no A/B data yet)";
  out.notes.emplace_back(kClosedLoopNote);
  return out;
}

const char* afr_zone_display_name(AfrZone zone) {
  switch (zone) {
    case AfrZone::idle:
      return "Idle";
    case AfrZone::wot:
      return "Wot";
    case AfrZone::cruise:
      return "Cruise";
    case AfrZone::transition:
      return "Transition";
    case AfrZone::other:
      break;
  }
  return "Other";
}

const char* afr_zone_key(AfrZone zone) {
  switch (zone) {
    case AfrZone::idle:
      return "idle";
    case AfrZone::wot:
      return "wot";
    case AfrZone::cruise:
      return "cruise";
    case AfrZone::transition:
      return "transition";
    case AfrZone::other:
      break;
  }
  return "other";
}

std::string afr_target_change_reason(const AfrReasonContext& context, std::size_t row,
                                     std::size_t col) {
  return fill("{} zone: toward {} (\u00b1{} per pass)",
              {afr_zone_display_name(context.zones[row][col]),
               fmt_fixed(context.desired[row][col], 2), fmt_fixed(context.step, 1)});
}

Json afr_target_result_to_json(const AfrTargetSuggestion& suggestion) {
  Json zones = Json::array();
  for (const std::vector<AfrZone>& row : suggestion.zones) {
    Json names = Json::array();
    for (AfrZone zone : row) names.push_back(afr_zone_key(zone));
    zones.push_back(std::move(names));
  }
  Json out = Json::object();
  out["cells_changed"] = suggestion.cells_changed;
  out["cells_step_limited"] = suggestion.cells_step_limited;
  out["desired"] = table_rows_to_json(suggestion.desired);
  out["notes"] = suggestion.notes;
  out["wot_source"] = suggestion.wot_source;
  out["wot_target"] = suggestion.wot_target;
  out["zones"] = std::move(zones);
  return out;
}

}  // namespace gearloom
