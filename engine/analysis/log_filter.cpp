// The sample filter of fuel analysis and the readers of its settings records.
//
// Cost: filter_log_samples is one forward pass over a log's rows; the search
// for the row the wideband answered on only ever moves forward, so a log costs
// time linear in its rows whatever the delays. It allocates the kept-sample
// list and nothing else. The readers look at each member once. Nothing here
// throws or keeps state.
#include "engine/analysis/log_filter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include "engine/core/settings_record.h"

#include "engine/core/args.h"

namespace gearloom {

namespace {

// A delayed reading found more than this long before its target time belongs
// to a gap in the log, not to the row being filtered.
constexpr double kDelayMatchWindowS = 0.25;
// Clutch and gear channels read as switches: at or above this is on.
constexpr double kSwitchOn = 0.5;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A role's column, or nullptr when the role has none. A map stored by the
// rider may name a column this log does not have; such a role counts as
// unmapped, so the filter never reads past the log's columns.
const std::vector<double>* role_column(const LogData& data,
                                       const std::optional<std::size_t>& role) {
  if (!role || *role >= data.columns.size()) return nullptr;
  return &data.columns[*role];
}

// Row `row` of a column; a column shorter than the time column reads blank
// past its end.
double value_at(const std::vector<double>& column, std::size_t row) {
  return row < column.size() ? column[row] : kNaN;
}

// The columns one log is filtered with; optional roles are nullptr.
struct FilterColumns {
  const std::vector<double>* rpm = nullptr;
  const std::vector<double>* load = nullptr;
  const std::vector<double>* afr = nullptr;
  const std::vector<double>* tps = nullptr;
  const std::vector<double>* coolant = nullptr;
  const std::vector<double>* clutch = nullptr;
  const std::vector<double>* gear = nullptr;
};

Result<FilterColumns> resolve_columns(const ImportedLog& log, LoadAxis load) {
  FilterColumns columns;
  columns.rpm = role_column(log.data, log.map.rpm);
  columns.afr = role_column(log.data, log.map.afr);
  columns.tps = role_column(log.data, log.map.tps);
  columns.coolant = role_column(log.data, log.map.coolant);
  columns.clutch = role_column(log.data, log.map.clutch);
  columns.gear = role_column(log.data, log.map.gear);
  const std::vector<double>* iap = role_column(log.data, log.map.iap);
  if (columns.rpm == nullptr) return make_error("No RPM channel mapped");
  if (columns.afr == nullptr) return make_error("No AFR channel mapped (ZT-3 AFR1)");
  if (load == LoadAxis::tps && columns.tps == nullptr) return make_error("No TPS channel mapped");
  if (load == LoadAxis::iap && iap == nullptr) return make_error("No IAP channel mapped");
  columns.load = load == LoadAxis::tps ? columns.tps : iap;
  return columns;
}

// The reasons a row is dropped before its delayed AFR is looked at, tested in
// this order; nullptr when the row passes them all.
std::uint64_t* match_early_drop(const FilterColumns& cols, const FilterConfig& filter,
                                std::size_t row, double rpm, FilterCounts& counts) {
  if (cols.coolant != nullptr) {
    const double coolant = value_at(*cols.coolant, row);
    if (!std::isfinite(coolant) || coolant < filter.warm_coolant_c) return &counts.cold;
  }
  // NaN compares false, so a blank clutch or gear value passes.
  if (cols.clutch != nullptr && value_at(*cols.clutch, row) >= kSwitchOn) return &counts.clutch;
  if (cols.gear != nullptr && value_at(*cols.gear, row) < kSwitchOn) return &counts.neutral;
  const double tps = cols.tps != nullptr ? value_at(*cols.tps, row) : kNaN;
  const bool has_tps = std::isfinite(tps);
  if (has_tps && row > 0 && tps <= filter.decel_tps) {
    const double previous_rpm = value_at(*cols.rpm, row - 1);
    if (std::isfinite(previous_rpm) && previous_rpm > rpm) return &counts.decel;
  }
  if (rpm < filter.idle_rpm && !(has_tps && tps > filter.idle_tps)) return &counts.idle;
  return nullptr;
}

// Moves `k` forward to the last row at or before `when`, never back.
void advance_delayed_row(const std::vector<double>& time, double when, std::size_t& k) {
  while (k + 1 < time.size() && when >= time[k + 1]) ++k;
}

bool delay_unmatched(const std::vector<double>& time, double when, std::size_t k) {
  if (when > time[k] + kDelayMatchWindowS) return true;
  return k + 1 == time.size() && when > time[k];
}

bool afr_out_of_range(double afr, const FilterConfig& filter) {
  return !std::isfinite(afr) || afr < filter.afr_min || afr > filter.afr_max;
}

// ---- Settings records -------------------------------------------------------

bool read_number_into(const Json& value, double& out) {
  const std::optional<double> number = read_record_number(value);
  if (number) out = *number;
  return number.has_value();
}

constexpr std::array<std::string_view, 7> kFilterKeys = {
    "warm_coolant_c", "idle_rpm", "idle_tps", "afr_min", "afr_max", "decel_tps", "delay_curve"};
constexpr std::array<std::string_view, 4> kFuelKeys = {"max_pct", "min_samples",
                                                       "no_lean_above_load", "deadband_pct"};

}  // namespace

Result<FilteredLog> filter_log_samples(const ImportedLog& log, LoadAxis load,
                                       const FilterConfig& filter) {
  Result<FilterColumns> resolved = resolve_columns(log, load);
  if (!resolved) return std::move(resolved).take_error();
  const FilterColumns& cols = resolved.value();
  const std::vector<double>& time = log.data.time;

  FilteredLog out;
  FilterCounts& counts = out.counts;
  counts.total = time.size();
  std::size_t k = 0;
  for (std::size_t i = 0; i < time.size(); ++i) {
    const double rpm = value_at(*cols.rpm, i);
    const double row_load = value_at(*cols.load, i);
    if (!std::isfinite(rpm) || !std::isfinite(row_load)) {
      ++counts.missing;
      continue;
    }
    if (std::uint64_t* reason = match_early_drop(cols, filter, i, rpm, counts)) {
      ++*reason;
      continue;
    }
    const double when = time[i] + transport_delay_ms(rpm, filter.delay_curve) / 1000.0;
    k = std::max(k, i);
    advance_delayed_row(time, when, k);
    if (delay_unmatched(time, when, k)) {
      ++counts.no_delay_match;
      continue;
    }
    const double afr = value_at(*cols.afr, k);
    if (afr_out_of_range(afr, filter)) {
      ++counts.afr_range;
      continue;
    }
    out.samples.push_back(FuelSample{rpm, row_load, afr});
    ++counts.kept;
  }
  return out;
}

// The points are taken in the order given, sorted or not.
double transport_delay_ms(double rpm, const std::vector<DelayPoint>& curve) {
  if (curve.empty()) return 0.0;
  if (rpm <= curve.front().rpm) return curve.front().delay_ms;
  for (std::size_t j = 0; j + 1 < curve.size(); ++j) {
    const DelayPoint& lo = curve[j];
    const DelayPoint& hi = curve[j + 1];
    if (rpm <= hi.rpm) {
      return lo.delay_ms + (rpm - lo.rpm) * (hi.delay_ms - lo.delay_ms) / (hi.rpm - lo.rpm);
    }
  }
  return curve.back().delay_ms;
}

std::optional<LoadAxis> read_load_axis_kind(const Json* value) {
  if (value == nullptr) return std::nullopt;
  const std::string* name = value->get_ptr<const Json::string_t*>();
  if (value->is_object() && value->size() == 1 && value->begin().value().is_null()) {
    name = &value->begin().key();
  }
  if (name == nullptr) return std::nullopt;
  if (*name == "iap") return LoadAxis::iap;
  if (*name == "tps") return LoadAxis::tps;
  return std::nullopt;
}

std::optional<FilterConfig> read_filter_config(const Json* value) {
  if (value == nullptr) return std::nullopt;
  const auto fields = record_fields(*value, kFilterKeys);
  if (!fields) return std::nullopt;
  const std::array<const Json*, 7>& f = *fields;
  FilterConfig config;
  if (!read_number_into(*f[0], config.warm_coolant_c) ||
      !read_number_into(*f[1], config.idle_rpm) || !read_number_into(*f[2], config.idle_tps) ||
      !read_number_into(*f[3], config.afr_min) || !read_number_into(*f[4], config.afr_max) ||
      !read_number_into(*f[5], config.decel_tps)) {
    return std::nullopt;
  }
  std::optional<std::vector<DelayPoint>> curve = read_delay_curve(*f[6]);
  if (!curve) return std::nullopt;
  config.delay_curve = std::move(*curve);
  return config;
}

std::optional<FuelConfig> read_fuel_config(const Json* value) {
  if (value == nullptr) return std::nullopt;
  const auto fields = record_fields(*value, kFuelKeys);
  if (!fields) return std::nullopt;
  const std::array<const Json*, 4>& f = *fields;
  FuelConfig config;
  if (!read_number_into(*f[0], config.max_pct) ||
      !read_number_into(*f[2], config.no_lean_above_load) ||
      !read_number_into(*f[3], config.deadband_pct)) {
    return std::nullopt;
  }
  const std::optional<std::uint64_t> min_samples = read_count_value(*f[1]);
  if (!min_samples) return std::nullopt;
  config.min_samples = *min_samples;
  return config;
}

// Only a JSON integer: 20.0 is a float and -1 is below 0, both invalid.
std::optional<std::uint64_t> read_count_value(const Json& value) {
  if (const auto* number = value.get_ptr<const Json::number_unsigned_t*>()) return *number;
  if (const auto* number = value.get_ptr<const Json::number_integer_t*>()) {
    if (*number >= 0) return static_cast<std::uint64_t>(*number);
  }
  return std::nullopt;
}

std::optional<std::vector<DelayPoint>> read_delay_curve(const Json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<DelayPoint> curve;
  curve.reserve(value.size());
  for (const Json& point : value) {
    if (!point.is_array() || point.size() != 2) return std::nullopt;
    const std::optional<double> rpm = read_record_number(point[0]);
    const std::optional<double> delay = read_record_number(point[1]);
    if (!rpm || !delay) return std::nullopt;
    curve.push_back(DelayPoint{*rpm, *delay});
  }
  return curve;
}

std::optional<double> read_number_arg(const Json& args, std::string_view key) {
  const Json* value = find_arg(args, key);
  if (value == nullptr) return std::nullopt;
  return read_record_number(*value);
}

Json write_filter_counts(const FilterCounts& counts) {
  return Json{{"total", counts.total},     {"kept", counts.kept},
              {"cold", counts.cold},       {"clutch", counts.clutch},
              {"neutral", counts.neutral}, {"decel", counts.decel},
              {"idle", counts.idle},       {"afr_range", counts.afr_range},
              {"missing", counts.missing}, {"no_delay_match", counts.no_delay_match}};
}

}  // namespace gearloom
