// The Garage operation table. Names are matched byte for byte; a name
// outside the table's lengths (11 to 22 bytes) is turned away at once, and
// every name the table lacks is not this table's.
// The Garage operations read their own arguments: a value of another JSON
// kind counts as absent, and the errors are their own short sentences
// ("id missing", "now_ms missing", ...), never "bad '{}': {}".
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/core/args.h"
#include "engine/core/json_read.h"
#include "engine/garage/bike_body.h"
#include "engine/garage/bike_edits.h"
#include "engine/garage/bike_json.h"
#include "engine/garage/garage_list.h"
#include "engine/garage/garage_response.h"
#include "engine/garage/local_id.h"
#include "engine/garage/new_bike.h"
#include "engine/models/camhead_options.h"
#include "engine/models/garage_field.h"
#include "engine/models/garage_fields.h"
#include "engine/ops/api.h"
#include "engine/ops/bike_spec_view.h"
#include "engine/ops/garage_pick.h"

namespace gearloom {

namespace {

// The shortest and longest Garage operation names.
constexpr std::size_t kShortestName = 11;
constexpr std::size_t kLongestName = 22;

constexpr std::array kGarageOperations = {
    Operation{"garage.pick", op_garage_pick},
    Operation{"garage.unpick", op_garage_unpick},
    Operation{"garage.mapping", op_garage_mapping},
    Operation{"garage.edit_body", op_garage_edit_body},
    Operation{"garage.remote_list", op_garage_remote_list},
    Operation{"garage.spec_schema", op_garage_spec_schema},
    Operation{"garage.create_body", op_garage_create_body},
    Operation{"garage.remote_ingest", op_garage_remote_ingest},
    Operation{"garage.spec_get", op_garage_spec_get},
    Operation{"garage.camhead_options", op_garage_camhead_options},
};

// A text argument: only a JSON text counts.
std::optional<std::string> text_arg(const Json& args, std::string_view key) {
  const Json* value = find_arg(args, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// "now_ms": a JSON integer within 64 signed bits (negative ones included).
std::optional<std::int64_t> now_ms_arg(const Json& args) {
  const Json* value = find_arg(args, "now_ms");
  return value == nullptr ? std::nullopt : whole_i64(*value);
}

// "salt": a JSON integer from 0 to 2^64 - 1; 0 for anything else.
std::uint64_t salt_arg(const Json& args) {
  const Json* value = find_arg(args, "salt");
  if (value == nullptr) return 0;
  const Result<std::uint64_t> salt = read_u64(*value);
  return salt ? salt.value() : 0;
}

// The "id" argument when it is a text (an empty one included), else the
// picked bike's id; "Pick a bike first" with neither.
Result<std::string> read_bike_id_arg(const EngineState& state, const Json& args) {
  if (std::optional<std::string> id = text_arg(args, "id")) return std::move(*id);
  if (state.garage.picked) return *state.garage.picked;
  return make_error("Pick a bike first");
}

// The first server bike (not one made on this PC) whose "id" is the text.
const Json* find_server_bike(const GarageState& garage, const std::string& id) {
  for (const Json& bike : garage.bikes) {
    const std::string* bike_id = bike_id_text(bike);
    if (bike_id != nullptr && *bike_id == id) return &bike;
  }
  return nullptr;
}

}  // namespace

EngineReply op_garage_pick(EngineState& state, const Json& args) {
  const std::optional<std::string> id = text_arg(args, "id");
  if (!id) return EngineReply::fail("id missing");
  return EngineReply::from(pick_garage_bike(state, *id));
}

EngineReply op_garage_unpick(EngineState& state, const Json& /*args*/) {
  unpick_garage_bike(state);
  return EngineReply::of(list_garage_bikes(state.garage));
}

EngineReply op_garage_mapping(EngineState& state, const Json& /*args*/) {
  return EngineReply::of(garage_mapping_view(state));
}

EngineReply op_garage_remote_list(EngineState& state, const Json& /*args*/) {
  return EngineReply::of(list_garage_bikes(state.garage));
}

EngineReply op_garage_spec_schema(EngineState& /*state*/, const Json& /*args*/) {
  return EngineReply::of({{"fields", garage_fields_document()}, {"max_ext_bytes", kMaxExtBytes}});
}

EngineReply op_garage_edit_body(EngineState& state, const Json& args) {
  std::optional<std::string> id = text_arg(args, "id");
  if (!id) id = state.garage.picked;
  if (!id) return EngineReply::fail("Pick a Garage bike first");
  const Json* edits_value = find_arg(args, "edits");
  const Result<BikeEdits> edits =
      read_bike_edits(edits_value != nullptr ? *edits_value : Json::object());
  if (!edits) return EngineReply::fail("edits: " + edits.error());
  const std::optional<std::int64_t> now_ms = now_ms_arg(args);
  if (!now_ms) return EngineReply::fail("now_ms missing");
  const Json* bike = find_server_bike(state.garage, *id);
  if (bike == nullptr) return EngineReply::fail("That bike isn't in your Garage (pull it again)");
  return EngineReply::from(apply_bike_edits(*bike, edits.value(), *now_ms));
}

EngineReply op_garage_create_body(EngineState& state, const Json& args) {
  const Json* bike_value = find_arg(args, "bike");
  const Result<NewBike> bike = read_new_bike(bike_value != nullptr ? *bike_value : Json());
  if (!bike) return EngineReply::fail("bike: " + bike.error());
  const std::optional<std::int64_t> now_ms = now_ms_arg(args);
  if (!now_ms) return EngineReply::fail("now_ms missing");
  const std::string id =
      unique_local_bike_id(*now_ms, salt_arg(args), state.garage.bikes, state.garage.local);
  Result<Json> body = check_bike_body(bike.value(), id, *now_ms);
  if (!body) return EngineReply::fail(body.error());
  return EngineReply::of({{"id", id}, {"body", std::move(body).value()}});
}

EngineReply op_garage_remote_ingest(EngineState& state, const Json& args) {
  const Json* response = find_arg(args, "garage");
  if (response == nullptr) return EngineReply::fail("garage response missing");
  return EngineReply::from(ingest_garage_response(state.garage, *response));
}

EngineReply op_garage_spec_get(EngineState& state, const Json& args) {
  const Result<std::string> id = read_bike_id_arg(state, args);
  if (!id) return EngineReply::fail(id.error());
  return EngineReply::from(bike_spec_view(state, id.value()));
}

EngineReply op_garage_camhead_options(EngineState& state, const Json& args) {
  const Result<std::string> id = read_bike_id_arg(state, args);
  if (!id) return EngineReply::fail(id.error());
  const std::optional<Json> bike = find_garage_bike(state.garage, id.value());
  if (!bike) return EngineReply::fail("Bike not found");
  const std::optional<std::int64_t> year = read_bike_year(*bike);
  const CatBike* entry = find_catalog_bike(garage_text(*bike, "bike", "make").value_or(""),
                                           garage_text(*bike, "bike", "model").value_or(""), year);
  return EngineReply::of(entry != nullptr ? list_camhead_options(*entry, year)
                                          : camhead_no_match());
}

EngineReply run_garage_op(EngineState& state, std::string_view name, const Json& args) {
  if (name.size() < kShortestName || name.size() > kLongestName) return EngineReply::not_mine();
  for (const Operation& op : kGarageOperations) {
    if (op.name == name) return op.run(state, args);
  }
  return EngineReply::not_mine();
}

}  // namespace gearloom
