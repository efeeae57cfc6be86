// Imported logs: the JSON form of a channel map.
#include "engine/log.h"

#include "engine/views.h"

namespace gearloom {

namespace {

// Builds the JSON form of a channel map by widening each optional column index to 64 bits and
// passing it to put_opt_u64 under its role name; an unmapped role stays an empty optional up to
// that call.
std::optional<std::uint64_t> as_u64(const std::optional<std::size_t>& index) {
  if (!index) return std::nullopt;
  return static_cast<std::uint64_t>(*index);
}

}  // namespace

Json channel_map_to_json(const ChannelMap& map) {
  Json out = Json::object();
  put_opt_u64(out, "rpm", as_u64(map.rpm));
  put_opt_u64(out, "iap", as_u64(map.iap));
  put_opt_u64(out, "tps", as_u64(map.tps));
  put_opt_u64(out, "afr", as_u64(map.afr));
  put_opt_u64(out, "coolant", as_u64(map.coolant));
  put_opt_u64(out, "gear", as_u64(map.gear));
  put_opt_u64(out, "clutch", as_u64(map.clutch));
  return out;
}

}  // namespace gearloom
