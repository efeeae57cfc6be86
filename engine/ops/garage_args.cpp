// Reading the Garage operations' arguments.
#include "engine/ops/garage_args.h"

#include "engine/core/args.h"
#include "engine/core/json_read.h"

namespace gearloom {

std::optional<std::string> garage_text_arg(const Json& args, std::string_view key) {
  const Json* value = find_arg(args, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<std::int64_t> garage_now_ms_arg(const Json& args) {
  const Json* value = find_arg(args, "now_ms");
  return value == nullptr ? std::nullopt : whole_i64(*value);
}

std::uint64_t garage_salt_arg(const Json& args) {
  const Json* value = find_arg(args, "salt");
  if (value == nullptr) return 0;
  const Result<std::uint64_t> salt = read_u64(*value);
  // A value that read_u64 refuses is not reported; it gives 0, just as a missing one does, so the
  // caller cannot tell either from a real salt of 0.
  return salt ? salt.value() : 0;
}

Result<std::string> read_bike_id_arg(const EngineState& state, const Json& args) {
  // An "id" that is not text, such as the number 7, falls through to the picked bike. Whether a
  // bike with the id exists is left to the caller.
  if (std::optional<std::string> id = garage_text_arg(args, "id")) return std::move(*id);
  if (state.garage.picked) return *state.garage.picked;
  return make_error("Pick a bike first");
}

}  // namespace gearloom
