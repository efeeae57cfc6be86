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
#include "engine/garage/bike_body.h"
#include "engine/garage/bike_edits.h"
#include "engine/garage/bike_json.h"
#include "engine/garage/bike_read.h"
#include "engine/garage/garage_list.h"
#include "engine/garage/garage_response.h"
#include "engine/garage/local_id.h"
#include "engine/garage/new_bike.h"
#include "engine/models/camhead_options.h"
#include "engine/models/garage_field.h"
#include "engine/models/garage_fields.h"
#include "engine/ops/api.h"
#include "engine/ops/bike_setup_view.h"
#include "engine/ops/garage_args.h"
#include "engine/ops/garage_pick.h"

namespace gearloom {

namespace {

// The shortest and longest Garage operation names.
constexpr std::size_t kShortestName = 11;
// Both limits must follow the table: "garage.pick" has 11 bytes and "garage.camhead_options" 22. A
// longer or shorter name added without changing them would never be reached.
constexpr std::size_t kLongestName = 22;

// The array's size is deduced, so a new operation needs only its line here. Each handler takes the
// state and the arguments, which lets run_garage_op call them all alike. The first entry with a
// matching name wins.
constexpr std::array kGarageOperations = {
    Operation{"garage.pick", op_garage_pick},
    Operation{"garage.unpick", op_garage_unpick},
    Operation{"garage.mapping", op_garage_mapping},
    Operation{"garage.bike", op_garage_bike},
    Operation{"garage.edit_body", op_garage_edit_body},
    Operation{"garage.remote_list", op_garage_remote_list},
    Operation{"garage.spec_schema", op_garage_spec_schema},
    Operation{"garage.create_body", op_garage_create_body},
    Operation{"garage.remote_ingest", op_garage_remote_ingest},
    Operation{"garage.spec_set", op_garage_spec_set},
    Operation{"garage.local_new", op_garage_local_new},
    Operation{"garage.fuelmix_save", op_garage_fuelmix_save},
    Operation{"garage.local_delete", op_garage_local_delete},
    Operation{"garage.local_export", op_garage_local_export},
    Operation{"garage.local_import", op_garage_local_import},
    Operation{"garage.spec_get", op_garage_spec_get},
    Operation{"garage.camhead_options", op_garage_camhead_options},
};

// The first server bike (not one made on this PC) whose "id" is the text.
const Json* find_server_bike(const GarageState& garage, const std::string& id) {
  // Bikes without a readable id are skipped. The pointer leads into garage.bikes and holds only
  // until that list changes.
  for (const Json& bike : garage.bikes) {
    const std::string* bike_id = bike_id_text(bike);
    if (bike_id != nullptr && *bike_id == id) return &bike;
  }
  return nullptr;
}

}  // namespace

EngineReply op_garage_pick(EngineState& state, const Json& args) {
  const std::optional<std::string> id = garage_text_arg(args, "id");
  if (!id) return EngineReply::fail("id missing");
  return EngineReply::from(pick_garage_bike(state, *id));
}

// Answers the bike list, as "garage.remote_list" does, so the caller can redraw without a second
// call.
EngineReply op_garage_unpick(EngineState& state, const Json& /*args*/) {
  unpick_garage_bike(state);
  return EngineReply::of(list_garage_bikes(state.garage));
}

EngineReply op_garage_mapping(EngineState& state, const Json& /*args*/) {
  return EngineReply::of(garage_mapping_view(state));
}

// One bike of the Garage, its pending edits applied, read as picking reads
// it, without picking it: what the Garage card's gearing box shows of the
// bike its picker shows.
EngineReply op_garage_bike(EngineState& state, const Json& args) {
  // The id is required here; unlike "garage.edit_body", this does not fall back to the picked
  // bike.
  const std::optional<std::string> id = garage_text_arg(args, "id");
  if (!id) return EngineReply::fail("id missing");
  const std::optional<Json> record = find_garage_bike(state.garage, *id);
  if (!record) return EngineReply::fail("That bike isn't in your Garage (pull it again)");
  return EngineReply::of({{"spec", write_garage_bike(read_garage_bike(*record))}});
}

EngineReply op_garage_remote_list(EngineState& state, const Json& /*args*/) {
  return EngineReply::of(list_garage_bikes(state.garage));
}

// Depends on neither the state nor the arguments, so it can be asked before any bike is pulled or
// picked.
EngineReply op_garage_spec_schema(EngineState& /*state*/, const Json& /*args*/) {
  return EngineReply::of({{"fields", garage_fields_document()}, {"max_ext_bytes", kMaxExtBytes}});
}

// Works out the body for an edited server bike and only answers it; neither the bike nor its
// pending edits are changed here. Bad edits are reported before a missing time, and that before an
// unknown bike.
EngineReply op_garage_edit_body(EngineState& state, const Json& args) {
  std::optional<std::string> id = garage_text_arg(args, "id");
  if (!id) id = state.garage.picked;
  if (!id) return EngineReply::fail("Pick a Garage bike first");
  const Json* edits_value = find_arg(args, "edits");
  // Left-out edits are read as an empty object, that is, as no edits.
  const Result<BikeEdits> edits =
      read_bike_edits(edits_value != nullptr ? *edits_value : Json::object());
  if (!edits) return EngineReply::fail("edits: " + edits.error());
  const std::optional<std::int64_t> now_ms = garage_now_ms_arg(args);
  if (!now_ms) return EngineReply::fail("now_ms missing");
  // Searches the server's own records and not find_garage_bike, so the edits are laid over the
  // bike as the server sent it, without pending edits. A bike made on this PC is not found and
  // gets the refusal below.
  const Json* bike = find_server_bike(state.garage, *id);
  if (bike == nullptr) return EngineReply::fail("That bike isn't in your Garage (pull it again)");
  return EngineReply::from(apply_bike_edits(*bike, edits.value(), *now_ms));
}

EngineReply op_garage_create_body(EngineState& state, const Json& args) {
  const Json* bike_value = find_arg(args, "bike");
  // A left-out bike is passed on as JSON null, so read_new_bike judges it and the error carries
  // the "bike: " prefix.
  const Result<NewBike> bike = read_new_bike(bike_value != nullptr ? *bike_value : Json());
  if (!bike) return EngineReply::fail("bike: " + bike.error());
  const std::optional<std::int64_t> now_ms = garage_now_ms_arg(args);
  if (!now_ms) return EngineReply::fail("now_ms missing");
  // Both lists are passed so that the new id clashes with neither a server bike nor one made on
  // this PC. It is made before the body because check_bike_body takes it.
  const std::string id =
      unique_local_bike_id(*now_ms, garage_salt_arg(args), state.garage.bikes, state.garage.local);
  Result<Json> body = check_bike_body(bike.value(), id, *now_ms);
  if (!body) return EngineReply::fail(body.error());
  // The id is answered next to the body so the caller knows it without reading the body. The bike
  // is not added to the state here.
  return EngineReply::of({{"id", id}, {"body", std::move(body).value()}});
}

EngineReply op_garage_remote_ingest(EngineState& state, const Json& args) {
  const Json* response = find_arg(args, "garage");
  // Refused before ingest_garage_response is called, so a call without a response leaves the bikes
  // as they were.
  if (response == nullptr) return EngineReply::fail("garage response missing");
  return EngineReply::from(ingest_garage_response(state.garage, *response));
}

EngineReply op_garage_spec_get(EngineState& state, const Json& args) {
  const Result<std::string> id = read_bike_id_arg(state, args);
  if (!id) return EngineReply::fail(id.error());
  return EngineReply::from(bike_spec_view(state, id.value()));
}

// Goes from the bike's record to its make, model and year, from those to a catalogue entry, and
// from the entry to its options.
EngineReply op_garage_camhead_options(EngineState& state, const Json& args) {
  const Result<std::string> id = read_bike_id_arg(state, args);
  if (!id) return EngineReply::fail(id.error());
  const std::optional<Json> bike = find_garage_bike(state.garage, id.value());
  if (!bike) return EngineReply::fail("Bike not found");
  const std::optional<std::int64_t> year = read_bike_year(*bike);
  // A missing make or model is looked up as an empty text and is not refused. The year serves
  // twice, to find the entry and to list its options.
  const CatBike* entry = find_catalog_bike(garage_text(*bike, "bike", "make").value_or(""),
                                           garage_text(*bike, "bike", "model").value_or(""), year);
  // No catalogue match is a normal answer and not a failure; only an unknown bike fails.
  return EngineReply::of(entry != nullptr ? list_camhead_options(*entry, year)
                                          : camhead_no_match());
}

// not_mine is kept apart from a failure so that the caller can tell an unknown name from an
// operation that refused. For example, "garage.set" has 10 bytes and is turned away by length
// alone, while "garage.set_variant" has 18, is compared with every entry and then gets the same
// answer.
EngineReply run_garage_op(EngineState& state, std::string_view name, const Json& args) {
  if (name.size() < kShortestName || name.size() > kLongestName) return EngineReply::not_mine();
  for (const Operation& op : kGarageOperations) {
    if (op.name == name) return op.run(state, args);
  }
  return EngineReply::not_mine();
}

}  // namespace gearloom
