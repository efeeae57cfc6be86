// Logs are examined in import order; the rpm of every sample the filter keeps
// joins one list, whose median (by selection, not a sort) picks the point of
// the delay curve that the filters report.
#include "engine/ops/tune_inputs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/analysis/log_filter.h"
#include "engine/core/fmt.h"
#include "engine/core/round.h"
#include "engine/core/text.h"
#include "engine/logs/log_channels.h"
#include "engine/logs/xmllog.h"
#include "engine/ops/tune_count.h"
#include "engine/session/tune_session_check.h"

namespace gearloom {

namespace {

constexpr std::size_t kMaxLogs = 12;
constexpr std::size_t kChannelNameChars = 32;
constexpr double kRpmWithoutSamples = 4000.0;

struct RoleColumn {
  std::optional<std::size_t> ChannelMap::*index;
  Unit unit;
};

constexpr std::array<RoleColumn, 7> kRoles = {{
    {&ChannelMap::rpm, Unit::rpm},
    {&ChannelMap::iap, Unit::kpa},
    {&ChannelMap::tps, Unit::pct},
    {&ChannelMap::afr, Unit::afr},
    {&ChannelMap::coolant, Unit::degc},
    {&ChannelMap::gear, Unit::count},
    {&ChannelMap::clutch, Unit::count},
}};

// The lower bound first, then the upper; NaN stays NaN.
double limit_to(double value, double low, double high) {
  if (value < low) value = low;
  if (value > high) value = high;
  return value;
}

// The number of columns a role index may name: a channel and its column.
std::size_t readable_columns(const LogData& data) {
  return std::min(data.channels.size(), data.columns.size());
}

// The samples the filter keeps; their rpm join `rpms`. A map naming a column
// the log does not have keeps nothing and is not filtered at all.
std::int64_t count_kept_samples(const ImportedLog& log, LoadAxis load, const FilterConfig& filters,
                                std::vector<double>& rpms) {
  if (check_channel_map(log.map, readable_columns(log.data))) return 0;
  Result<FilteredLog> filtered = filter_log_samples(log, load, filters);
  if (!filtered) return 0;
  for (const FuelSample& sample : filtered.value().samples) rpms.push_back(sample.rpm);
  return static_cast<std::int64_t>(filtered.value().counts.kept);
}

std::vector<ChannelOut> list_channels(const LogData& data, const ChannelMap& map) {
  std::vector<ChannelOut> channels;
  const std::size_t columns = readable_columns(data);
  for (const RoleColumn& role : kRoles) {
    const std::optional<std::size_t>& index = map.*role.index;
    if (!index || *index >= columns) continue;
    const std::string& whole = data.channels[*index];
    std::string name = truncate_chars(whole, kChannelNameChars);
    if (!is_shareable_channel_name(name) || is_private_field(whole)) continue;
    channels.push_back(ChannelOut{std::move(name), role.unit});
  }
  return channels;
}

// Length, rate and kept samples of one log, without its id and channels.
LogMeta describe_log(const ImportedLog& log, LoadAxis load, const FilterConfig& filters,
                     std::vector<double>& rpms) {
  const std::vector<double>& time = log.data.time;
  const double last = time.empty() ? 0.0 : time.back();
  LogMeta meta;
  meta.source = log.data.source == '\t' ? "wrt_tsv" : "wrt_csv";
  meta.samples_total = static_cast<std::int64_t>(time.size());
  meta.duration_s = round_to(last, 1000.0);
  meta.sample_hz = last > 0.0 ? round_to(static_cast<double>(time.size() - 1) / last, 100.0) : 0.0;
  meta.samples_kept = count_kept_samples(log, load, filters, rpms);
  return meta;
}

// The upper middle of the list; 4000 for none. Reorders the list.
double median_rpm(std::vector<double>& rpms) {
  if (rpms.empty()) return kRpmWithoutSamples;
  const auto middle = rpms.begin() + static_cast<std::ptrdiff_t>(rpms.size() / 2);
  std::nth_element(rpms.begin(), middle, rpms.end());
  return *middle;
}

FiltersOut describe_filters(const FilterConfig& filters, double reference_rpm) {
  FiltersOut out;
  out.coolant_min_c = limit_to(filters.warm_coolant_c, 0.0, 130.0);
  out.afr_min = filters.afr_min;
  out.afr_max = filters.afr_max;
  out.transport_delay_ms =
      limit_to(std::round(transport_delay_ms(reference_rpm, filters.delay_curve)), 0.0, 2000.0);
  out.exclude_clutch = true;
  out.exclude_neutral = true;
  out.exclude_decel_cut = true;
  out.exclude_idle = true;
  return out;
}

LimitsOut describe_limits(const EngineState& state, LoadAxis load) {
  const bool format_2 = state.session_format != 0;
  LimitsOut out;
  out.max_fuel_pct_per_pass = limit_to(state.fuel_config.max_pct, 0.0, 8.0);
  out.min_samples_per_cell =
      to_document_count(std::max<std::uint64_t>(state.fuel_config.min_samples, 1));
  if (load == LoadAxis::iap) out.no_lean_above_kpa = state.fuel_config.no_lean_above_load;
  if (state.smooth_config) out.max_smooth_delta = state.smooth_config->max_change_abs;
  out.ignition_never_advance = !format_2;
  if (format_2) {
    out.ignition_max_step_deg = 0.5;
    out.ignition_max_total_deg = 2.0;
  }
  return out;
}

}  // namespace

bool is_shareable_channel_name(std::string_view name) {
  return !names_location(name) && !is_private_field(name);
}

Inputs build_tune_inputs(const EngineState& state) {
  // Before the first fuel analysis the filter runs as that analysis would by
  // default: on IAP.
  const LoadAxis load = state.last_fuel_run ? state.last_fuel_run->load : LoadAxis::iap;
  Inputs inputs;
  const std::size_t count = std::min(state.logs.size(), kMaxLogs);
  // Room for every row, so that the list grows once.
  std::size_t rows = 0;
  for (std::size_t i = 0; i < count; ++i) rows += state.logs[i].data.time.size();
  std::vector<double> rpms;
  rpms.reserve(rows);
  for (std::size_t i = 0; i < count; ++i) {
    const ImportedLog& log = state.logs[i];
    LogMeta meta = describe_log(log, load, state.filters, rpms);
    meta.channels = list_channels(log.data, log.map);
    if (meta.channels.empty()) continue;
    meta.id = "log" + fmt_uint(i + 1);
    inputs.logs.push_back(std::move(meta));
  }
  inputs.filters = describe_filters(state.filters, median_rpm(rpms));
  inputs.limits = describe_limits(state, load);
  return inputs;
}

}  // namespace gearloom
