// Bike identity and ECU variant: "garage.set" changes fields of the current
// bike record and answers it whole; "garage.set_variant" chooses the ECU
// variant that names new table slots.
#include "engine/core/args.h"
#include "engine/core/fmt.h"
#include "engine/core/text.h"
#include "engine/ops/api.h"

namespace gearloom {

namespace {

// Value rule: only a value of the right type changes the field.
void take_text(const Json& args, std::string_view key, std::string& field) {
  const Json* value = find_arg(args, key);
  if (value != nullptr && value->is_string()) field = value->get<std::string>();
}

void take_year(const Json& args, std::optional<std::int64_t>& year) {
  const Json* value = find_arg(args, "year");
  if (value == nullptr) return;
  if (value->is_number_integer() && !value->is_number_unsigned()) {
    year = value->get<std::int64_t>();
  } else if (value->is_number_unsigned() &&
             value->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
    year = static_cast<std::int64_t>(value->get<std::uint64_t>());
  }
}

// Presence rule: a present member always sets the field, to none unless it
// holds a text.
void take_present_text(const Json& args, std::string_view key, std::optional<std::string>& field) {
  if (!has_arg(args, key)) return;
  field = read_optional_text_arg(args, key);
}

std::optional<std::string> normalize_part_number(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view trimmed = trim_ws(*text);
  if (trimmed.empty()) return std::nullopt;
  return ascii_upper(trimmed);
}

Json bike_fields_to_json(const BikeFields& bike) {
  auto text_or_null = [](const std::optional<std::string>& v) {
    return v ? Json(*v) : Json(nullptr);
  };
  Json out = Json::object();
  out["make"] = bike.make;
  out["model"] = bike.model;
  out["year"] = bike.year ? Json(*bike.year) : Json(nullptr);
  out["ecu_part_number"] = text_or_null(bike.ecu_part_number);
  out["wrt_version"] = text_or_null(bike.wrt_version);
  out["log_box"] = text_or_null(bike.log_box);
  out["remote_id"] = text_or_null(bike.remote_id);
  return out;
}

}  // namespace

EngineReply op_garage_set(EngineState& state, const Json& args) {
  BikeFields& bike = state.bike;
  take_text(args, "make", bike.make);
  take_text(args, "model", bike.model);
  take_year(args, bike.year);
  if (has_arg(args, "ecu_part_number")) {
    bike.ecu_part_number = normalize_part_number(read_optional_text_arg(args, "ecu_part_number"));
  }
  take_present_text(args, "wrt_version", bike.wrt_version);
  take_present_text(args, "log_box", bike.log_box);
  return EngineReply::of(bike_fields_to_json(bike));
}

EngineReply op_garage_set_variant(EngineState& state, const Json& args) {
  Result<std::string> variant = read_text_arg(args, "variant");
  if (!variant) return EngineReply::fail(variant.error());
  for (const EcuVariant& known : state.profile.ecu_variants) {
    if (known.id == variant.value()) {
      state.variant = variant.value();
      return EngineReply::of(snapshot_engine_state(state));
    }
  }
  return EngineReply::fail(fill("Unknown ECU variant '{}'", {variant.value()}));
}

}  // namespace gearloom
