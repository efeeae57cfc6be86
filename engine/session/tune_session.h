// The tune-session document: one self-contained description of the current
// tune for the explanation service (bike and profile, wideband sensor, the
// tables with their axes, every proposed cell change with its evidence and
// clamping limit, the flagged cells, the logs with the filters and limits the
// analyses used, and summary counts). A plain value record: it owns its texts
// and lists and holds no link into the engine state. Members are declared in
// the order of the document's compact form; an std::optional member is left
// out of both written forms when it has no value.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/logs/log_channels.h"

namespace gearloom {

inline constexpr std::string_view kTuneSessionSchemaV1 = "zavri.tunesession/1";
inline constexpr std::string_view kTuneSessionSchemaV2 = "zavri.tunesession/2";

// The unit of a table, axis, limit, flag or channel; one byte, written as its
// name.
enum class Unit : std::uint8_t {
  pct,
  deg,
  afr,
  lambda,
  ms,
  s,
  rpm,
  kpa,
  degc,
  kmh,
  hz,
  count,
  raw
};

inline constexpr std::array<std::string_view, 13> kUnitNames = {
    "pct", "deg", "afr", "lambda", "ms", "s", "rpm", "kpa", "degc", "kmh", "hz", "count", "raw"};

constexpr std::string_view unit_name(Unit unit) {
  return kUnitNames[static_cast<std::uint8_t>(unit)];
}

struct AppInfo {
  std::string name;
  std::string version;
  std::string engine;
};

struct ProfileRef {
  std::string id;
  std::string version;
};

struct Bike {
  std::string platform;
  std::string model;
  std::int64_t year = 0;
  std::optional<std::string> ecu_part_number;
  ProfileRef profile;
  std::optional<std::string> wrt_version;
  std::optional<std::string> log_box;
};

// The document's sensor is the logs' `Sensor` (wideband, afr_channels,
// applies_to; engine/logs/log_channels.h).

struct AxisOut {
  std::string name;
  Unit unit = Unit::raw;
  std::vector<double> breakpoints;
};

struct TableRef {
  std::string id;
  std::string kind;
  std::string label;
  Unit unit = Unit::raw;
  std::optional<std::int64_t> gear;
  std::optional<std::string> mode;
  AxisOut rows;
  AxisOut cols;
};

struct LimitOut {
  std::string kind;
  double value = 0.0;
  Unit unit = Unit::raw;
};

struct ChangeOut {
  std::string id;
  std::string table_id;
  std::int64_t row = 0;
  std::int64_t col = 0;
  double before = 0.0;
  double after = 0.0;
  double delta = 0.0;
  std::optional<double> delta_pct;
  std::string reason;
  std::optional<std::int64_t> samples;
  std::optional<double> afr_measured;
  std::optional<double> afr_target;
  std::optional<double> afr_error_pct;
  std::optional<LimitOut> limit;
  std::optional<double> base;
  std::optional<std::string> source;
};

struct FlagOut {
  std::string id;
  std::string kind;
  std::string table_id;
  std::int64_t row = 0;
  std::int64_t col = 0;
  double value = 0.0;
  Unit unit = Unit::raw;
  std::optional<double> neighbor_min;
  std::optional<double> neighbor_max;
  std::optional<double> suggested;
  bool advisory = true;
  std::optional<double> suggested_delta;
};

struct ChannelOut {
  std::string name;
  Unit unit = Unit::raw;
};

struct LogMeta {
  std::string id;
  std::string source;
  double duration_s = 0.0;
  double sample_hz = 0.0;
  std::int64_t samples_kept = 0;
  std::int64_t samples_total = 0;
  std::vector<ChannelOut> channels;
};

struct FiltersOut {
  double coolant_min_c = 0.0;
  double afr_min = 0.0;
  double afr_max = 0.0;
  double transport_delay_ms = 0.0;
  bool exclude_clutch = false;
  bool exclude_neutral = false;
  bool exclude_decel_cut = false;
  bool exclude_idle = false;
};

struct LimitsOut {
  double max_fuel_pct_per_pass = 0.0;
  std::int64_t min_samples_per_cell = 0;
  std::optional<double> no_lean_above_kpa;
  std::optional<double> max_smooth_delta;
  bool ignition_never_advance = true;
  std::optional<double> ignition_max_step_deg;
  std::optional<double> ignition_max_total_deg;
};

struct Inputs {
  std::vector<LogMeta> logs;
  FiltersOut filters;
  LimitsOut limits;
};

struct Summary {
  std::int64_t cells_changed = 0;
  std::int64_t cells_flagged = 0;
  std::int64_t tables_touched = 0;
  std::optional<std::int64_t> changes_omitted;
};

struct TuneSession {
  std::string schema;
  std::string session_id;
  std::string created_at;
  AppInfo app;
  Bike bike;
  Sensor sensor;
  std::vector<TableRef> tables;
  std::vector<ChangeOut> changes;
  std::vector<FlagOut> flags;
  Inputs inputs;
  Summary summary;
};

}  // namespace gearloom
