// Channel aliases, the automatic map, the lambda rule, the AFR status and the
// channel map's JSON forms.
#include "engine/logs/log_channels.h"

#include <array>
#include <cmath>

#include "engine/core/fmt.h"
#include "engine/core/text.h"
#include "engine/logs/channel_match.h"
#include "engine/tables/views.h"

namespace gearloom {

namespace {

// Assigns log columns to the engine roles, from channel names or from a map given as JSON, and
// judges whether the AFR column is usable. Names go through alias lists, while the JSON paths and
// the bounds check walk one role table. Reading a JSON map does not compare its indexes with a
// log, so check_channel_map has to run before they are used as columns. A derived AFR column is
// found by name matching only if it is added before the automatic map is built.
constexpr std::string_view kRpmAliases[] = {"RPM", "Engine Speed", "Engine RPM"};
constexpr std::string_view kIapAliases[] = {"IAP", "MAP", "Manifold Pressure", "IAP1",
                                            "ManifoldPressure"};
constexpr std::string_view kTpsAliases[] = {"TPS", "Throttle", "Throttle Position", "TPS1", "ETV"};
constexpr std::string_view kAfrAliases[] = {
    "AFR", "AFR1", "AFR 1", "Air Fuel Ratio", "ZT3 AFR", "Wideband AFR", "AFR (from Lambda)"};
constexpr std::string_view kCoolantAliases[] = {
    "Coolant Temp", "ECT", "Engine Temp", "Coolant", "Water Temp", "Coolant Temperature"};
constexpr std::string_view kGearAliases[] = {"Gear", "Gear Position"};
constexpr std::string_view kClutchAliases[] = {"Clutch In", "Clutch", "Clutch Switch"};

// This name also stands in kAfrAliases, which lets auto_map_channels find the derived column and
// makes a second add_afr_from_lambda call do nothing. Change both together.
constexpr std::string_view kAfrFromLambda = "AFR (from Lambda)";
constexpr double kLambdaToAfr = 14.7;
constexpr double kAfrLow = 8.0;
constexpr double kAfrHigh = 22.0;
constexpr double kFlat = 1e-9;

// The roles in their order, with their JSON key and their member.
struct RoleField {
  std::string_view key;
  std::optional<std::size_t> ChannelMap::*member;
};

// The order matters: read_map_array takes element i as role i, and the first error reported
// follows this order too.
constexpr std::array<RoleField, 7> kRoles = {{
    {"rpm", &ChannelMap::rpm},
    {"iap", &ChannelMap::iap},
    {"tps", &ChannelMap::tps},
    {"afr", &ChannelMap::afr},
    {"coolant", &ChannelMap::coolant},
    {"gear", &ChannelMap::gear},
    {"clutch", &ChannelMap::clutch},
}};

// One role's value: null unmaps, a non-negative integer maps.
Result<std::optional<std::size_t>> read_role_index(const Json& value) {
  // Null gives a successful result holding an empty optional, which is distinct from an error.
  if (value.is_null()) return std::optional<std::size_t>();
  if (value.is_number_unsigned()) return std::optional<std::size_t>(value.get<std::uint64_t>());
  // Reached by integers stored as signed; a negative one is refused as a bad value, while text or
  // a decimal number falls through to the type error.
  if (value.is_number_integer()) {
    if (value.get<std::int64_t>() >= 0) {
      return std::optional<std::size_t>(static_cast<std::size_t>(value.get<std::int64_t>()));
    }
    return make_error(invalid_value_text(value, "usize"));
  }
  return make_error(invalid_type_text(value, "usize"));
}

Result<ChannelMap> read_map_object(const Json& value) {
  ChannelMap map;
  for (const RoleField& role : kRoles) {
    auto it = value.find(std::string(role.key));
    // A missing key leaves its role unmapped, just as null does, and keys outside the role table
    // are ignored.
    if (it == value.end()) continue;
    Result<std::optional<std::size_t>> index = read_role_index(*it);
    if (!index) return std::move(index).take_error();
    map.*role.member = index.value();
  }
  return map;
}

Result<ChannelMap> read_map_array(const Json& value) {
  ChannelMap map;
  for (std::size_t i = 0; i < kRoles.size(); ++i) {
    // The length is tested as each element is reached, so a bad element is reported before a short
    // array: ["x"] gives the type error for "x", while [0, 1] gives invalid length 2.
    if (i >= value.size()) {
      return make_error(fill("invalid length {}, expected struct ChannelMap with 7 elements",
                             {fmt_uint(value.size())}));
    }
    Result<std::optional<std::size_t>> index = read_role_index(value[i]);
    if (!index) return std::move(index).take_error();
    map.*kRoles[i].member = index.value();
  }
  if (value.size() > kRoles.size()) {
    return make_error(
        fill("invalid length {}, expected fewer elements in array", {fmt_uint(value.size())}));
  }
  return map;
}

std::string afr_note_dead(std::string_view name, std::uint64_t in_range, std::uint64_t rows,
                          double lo, double hi) {
  return fill(
      "AFR channel '{}' has no usable data: {} of {} rows in 8..22 AFR (min {}, max {}). WRT logs "
      "this column even with no wideband connected. Log again with the wideband/AFR source "
      "plugged in and enabled in WRT.",
      {name, fmt_uint(in_range), fmt_uint(rows), fmt_num(lo), fmt_num(hi)});
}

}  // namespace

std::string channel_name_key(std::string_view name) {
  std::string key;
  key.reserve(name.size());
  for (char c : name) {
    // Parentheses are kept here, unlike in normalize_channel_name: "AFR (from Lambda)" becomes
    // "afr(fromlambda)", and "RPM (1/min)" does not match the alias "RPM".
    if (c == ' ' || c == '-' || c == '.' || c == '_') continue;
    key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return key;
}

std::optional<std::size_t> match_channel_alias(const std::vector<std::string>& channels,
                                               std::span<const std::string_view> aliases) {
  return first_alias_match(channels, aliases, channel_name_key);
}

ChannelMap auto_map_channels(const std::vector<std::string>& channels) {
  ChannelMap map;
  map.rpm = match_channel_alias(channels, kRpmAliases);
  map.iap = match_channel_alias(channels, kIapAliases);
  map.tps = match_channel_alias(channels, kTpsAliases);
  map.afr = match_channel_alias(channels, kAfrAliases);
  map.coolant = match_channel_alias(channels, kCoolantAliases);
  map.gear = match_channel_alias(channels, kGearAliases);
  map.clutch = match_channel_alias(channels, kClutchAliases);
  return map;
}

std::optional<std::string> add_afr_from_lambda(LogData& data) {
  // An AFR-like channel blocks the conversion by its name alone, even when its column is blank or
  // dead.
  if (match_channel_alias(data.channels, kAfrAliases)) return std::nullopt;
  for (std::size_t i = 0; i < data.channels.size() && i < data.columns.size(); ++i) {
    if (ascii_lower(data.channels[i]).find("lambda") == std::string::npos) continue;
    // Works on a copy, so the lambda column keeps its own values; lambda 1.0 becomes 14.7, and a
    // NaN blank stays NaN.
    std::vector<double> afr(data.columns[i]);
    for (double& value : afr) value *= kLambdaToAfr;
    // Name and column are appended together, so a log whose two lists had equal lengths keeps them
    // aligned and earlier indexes stay valid.
    data.channels.emplace_back(kAfrFromLambda);
    data.columns.push_back(std::move(afr));
    return data.channels[i];
  }
  return std::nullopt;
}

AfrStatus afr_channel_status(const LogData& data, std::optional<std::size_t> afr) {
  // An index past the columns is answered as missing, so an unchecked map cannot cause a read out
  // of bounds here.
  if (!afr || *afr >= data.columns.size()) {
    return {"missing", "no AFR or lambda channel in this log"};
  }
  const std::vector<double>& column = data.columns[*afr];
  std::string_view name =
      *afr < data.channels.size() ? std::string_view(data.channels[*afr]) : std::string_view();
  std::uint64_t in_range = 0;
  double lo = std::nan("");
  double hi = std::nan("");
  for (double v : column) {
    // Blanks and infinities touch neither the range nor the in-range count, but they still count
    // in the row total of the note.
    if (!std::isfinite(v)) continue;
    if (v >= kAfrLow && v <= kAfrHigh) ++in_range;
    // NaN marks "no value yet", so the first finite value sets both ends. Values outside 8..22
    // widen the range as well.
    if (std::isnan(lo) || v < lo) lo = v;
    if (std::isnan(hi) || v > hi) hi = v;
  }
  std::uint64_t rows = column.size();
  // One value in range is enough, provided the column varies: a constant 14.7 has hi - lo = 0 and
  // is dead although every row is in range. With no finite value in_range is 0, so the NaN ends do
  // not matter.
  if (in_range > 0 && hi - lo >= kFlat) {
    return {"ok", fill("AFR channel '{}': {} of {} rows in 8..22 AFR",
                       {name, fmt_uint(in_range), fmt_uint(rows)})};
  }
  return {"dead", afr_note_dead(name, in_range, rows, lo, hi)};
}

Result<ChannelMap> read_channel_map(const Json* value) {
  if (value != nullptr && value->is_object()) return read_map_object(*value);
  if (value != nullptr && value->is_array()) return read_map_array(*value);
  // An absent argument is reported with the same type error as an explicit null.
  return make_error(invalid_type_text(value ? *value : Json(nullptr), "struct ChannelMap"));
}

std::optional<std::string> check_channel_map(const ChannelMap& map, std::size_t channels) {
  for (const RoleField& role : kRoles) {
    const std::optional<std::size_t>& index = map.*role.member;
    // Valid indexes run from 0 to channels - 1: with 7 channels, 6 passes and 7 is refused.
    // Unmapped roles are skipped.
    if (index && *index >= channels) {
      return fill("The {} channel index {} is past this log's {} channels",
                  {role.key, fmt_uint(*index), fmt_uint(channels)});
    }
  }
  return std::nullopt;
}

Json channel_map_to_json(const ChannelMap& map) {
  Json out = Json::object();
  for (const RoleField& role : kRoles) {
    const std::optional<std::size_t>& index = map.*role.member;
    // Unmapped roles are passed on as empty optionals, so put_opt_u64 is called for every role.
    put_opt_u64(out, role.key, index ? std::optional<std::uint64_t>(*index) : std::nullopt);
  }
  return out;
}

Sensor default_sensor() { return {"ZT-3", 1, "all_cylinders"}; }

}  // namespace gearloom
