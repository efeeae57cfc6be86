// Reading the ignition-advance settings, all or nothing: one bad field gives
// the defaults whole. Looks at each member once.
#include "engine/models/ignadv_settings.h"

#include <array>
#include <optional>
#include <string_view>

#include "engine/analysis/log_filter.h"
#include "engine/core/args.h"
#include "engine/core/settings_record.h"

namespace gearloom {

namespace {

// Reads the run settings from an operation's arguments. read_ign_adv_config finds the record, has
// it split into one value per key, and read_fields converts these by position into an
// IgnAdvConfig. The key list, the positions used in read_fields and the field order of the struct
// must therefore agree. A failure at any step leads back to the built-in defaults.
constexpr std::size_t kFieldCount = 19;

// A new field needs its name here, a higher kFieldCount and its own position in read_fields. With
// too few names this still compiles and leaves empty keys at the end.
constexpr std::array<std::string_view, kFieldCount> kConfigKeys = {
    "max_step_adv",  "max_total_adv",   "knock_retard",      "knock_retard_repeat",
    "repeat_events", "neighbor_retard", "freeze_passes",     "model_retard_max",
    "model_margin",  "min_samples",     "min_knock_rows",    "coolant_max",
    "iat_max",       "afr_tolerance",   "logged_vs_map_tol", "wot_tps",
    "wot_min_pulls", "decimals",        "sane_min"};

// Like the two readers below, leaves out untouched and returns false when the value cannot be
// read.
bool read_float(const Json& value, double& out) {
  const std::optional<double> number = read_record_number(value);
  if (number) out = *number;
  return number.has_value();
}

bool read_count(const Json& value, std::uint64_t& out) {
  const std::optional<std::uint64_t> count = read_count_value(value);
  if (count) out = *count;
  return count.has_value();
}

bool read_passes(const Json& value, std::uint32_t& out) {
  const std::optional<std::uint64_t> count = read_count_value(value);
  // Refuses a count that does not fit 32 bits. Without this, 4294967296 would wrap to 0 in the
  // cast and switch the freeze off.
  if (!count || *count > 0xFFFFFFFFu) return false;
  out = static_cast<std::uint32_t>(*count);
  return true;
}

std::optional<IgnAdvConfig> read_fields(const std::array<const Json*, kFieldCount>& f) {
  IgnAdvConfig c;
  // Reading stops at the first bad field. What was already stored in c is dropped with it, so no
  // mix of given and default values gets out.
  const bool ok = read_float(*f[0], c.max_step_adv) && read_float(*f[1], c.max_total_adv) &&
                  read_float(*f[2], c.knock_retard) && read_float(*f[3], c.knock_retard_repeat) &&
                  read_count(*f[4], c.repeat_events) && read_float(*f[5], c.neighbor_retard) &&
                  read_passes(*f[6], c.freeze_passes) && read_float(*f[7], c.model_retard_max) &&
                  read_float(*f[8], c.model_margin) && read_count(*f[9], c.min_samples) &&
                  read_count(*f[10], c.min_knock_rows) && read_float(*f[11], c.coolant_max) &&
                  read_float(*f[12], c.iat_max) && read_float(*f[13], c.afr_tolerance) &&
                  read_float(*f[14], c.logged_vs_map_tol) && read_float(*f[15], c.wot_tps) &&
                  read_count(*f[16], c.wot_min_pulls) && read_count(*f[17], c.decimals) &&
                  read_float(*f[18], c.sane_min);
  if (!ok) return std::nullopt;
  return c;
}

}  // namespace

IgnAdvConfig default_ign_adv_config() { return IgnAdvConfig{}; }

IgnAdvConfig read_ign_adv_config(const Json& args) {
  const Json* value = find_arg(args, "config");
  if (value == nullptr) return default_ign_adv_config();
  const auto fields = record_fields(*value, kConfigKeys);
  if (!fields) return default_ign_adv_config();
  return read_fields(*fields).value_or(default_ign_adv_config());
}

}  // namespace gearloom
