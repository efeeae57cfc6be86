// The Garage operations that change bikes on this PC: field edits and fuel
// mixes (a bike made on this PC is rewritten in place, a server bike gets
// pending edits laid over it until they are sent), bikes made and removed
// here, and the local garage document handed out and taken in. Every check
// runs on copies; the state changes only after the last one has passed. A
// bike of this PC that a write carried to the server, and that no answer
// has settled yet, keeps the copy sent (GarageState::sending): its changes
// since are told from it once the server turns out to hold the bike. A bike
// removed here leaves its pending removal, sent once the server holds it.
#include <charconv>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/args.h"
#include "engine/core/text.h"
#include "engine/garage/bike_json.h"
#include "engine/garage/bike_view.h"
#include "engine/garage/edit_json.h"
#include "engine/garage/garage_list.h"
#include "engine/garage/local_garage.h"
#include "engine/garage/local_id.h"
#include "engine/garage/local_push.h"
#include "engine/garage/pending_edits.h"
#include "engine/models/field_check.h"
#include "engine/models/field_merge.h"
#include "engine/models/fuel_mix.h"
#include "engine/models/garage_fields.h"
#include "engine/ops/api.h"
#include "engine/ops/bike_setup_view.h"
#include "engine/ops/garage_args.h"
#include "engine/ops/garage_pick.h"
#include "engine/ops/local_garage_load.h"

namespace gearloom {

namespace {

constexpr std::int64_t kFirstModelYear = 1950;
constexpr std::int64_t kLastModelYear = 2100;

// Replaces every bike made on this PC that has the id; whether there was one.
bool replace_local_bikes(GarageState& garage, const std::string& id, const Json& bike) {
  bool replaced = false;
  for (Json& local : garage.local) {
    const std::string* local_id = bike_id_text(local);
    if (local_id == nullptr || *local_id != id) continue;
    local = bike;
    replaced = true;
  }
  return replaced;
}

// Appends a server bike's edits to its pending list (made when missing,
// even for no edits), keeping one edit per field.
void add_pending_edits(GarageState& garage, const std::string& id, std::vector<Edit> edits) {
  std::vector<Edit>& pending = garage.pending[id];
  for (Edit& edit : edits) pending.push_back(std::move(edit));
  dedupe_pending_edits(pending);
}

// The edited bike goes to this PC's copy, or as pending edits over the
// server's; the picked-bike copy follows.
void store_bike_change(GarageState& garage, const std::string& id, const Json& changed,
                       std::vector<Edit> edits) {
  if (!replace_local_bikes(garage, id, changed)) add_pending_edits(garage, id, std::move(edits));
  refresh_picked_bike(garage);
}

// "ext.loom.fuelMix" set to the record, or removed; "ext" and "loom" are
// made on the way. "bad ext" when "ext" is not an object.
Result<Json> with_fuel_mix(Json bike, const std::optional<Json>& mix) {
  if (!bike.is_object()) return make_error("Bike not found");
  if (!bike.contains("ext")) bike["ext"] = Json::object();
  Json& ext = bike["ext"];
  if (!ext.is_object()) return make_error("bad ext");
  if (!ext.contains("loom")) ext["loom"] = Json::object();
  set_object_member(ext["loom"], "fuelMix", mix);
  if (std::optional<Error> too_big = check_ext_size(bike)) return std::move(*too_big);
  return bike;
}

// A year given as a JSON integer, or as a text holding only an optional sign
// and digits; none for anything else.
std::optional<std::int64_t> read_model_year(const Json* value) {
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) return whole_i64(*value);
  const std::string_view text = trim_ws(value->get_ref<const std::string&>());
  const bool signed_text = !text.empty() && (text.front() == '+' || text.front() == '-');
  const std::string_view digits = signed_text ? text.substr(1) : text;
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  // from_chars takes a "-" but no "+".
  const std::string_view number = text.front() == '-' ? text : digits;
  std::int64_t year = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), year);
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return year;
}

// The trimmed text of a required argument, none when missing or blank.
std::optional<std::string> required_text(const Json& args, std::string_view key) {
  std::optional<std::string> text = garage_text_arg(args, key);
  if (!text) return std::nullopt;
  std::string trimmed(trim_ws(*text));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// The bike's "name", "make" and "model" through their field checks.
std::optional<Error> check_new_bike_texts(Json& bike) {
  for (const char* key : {"name", "make", "model"}) {
    const Field* field = find_field_def("bike", key);
    if (field == nullptr) {
      throw std::logic_error(std::string("garage-fields.json: no bike field ") + key);
    }
    FieldOutcome checked = check_field_edits(*field, bike[key]);
    if (!checked) return std::move(checked).take_error();
    bike[key] = checked.value() ? std::move(*checked.value()) : Json(nullptr);
  }
  return std::nullopt;
}

}  // namespace

EngineReply op_garage_spec_set(EngineState& state, const Json& args) {
  Result<std::string> id = read_bike_id_arg(state, args);
  if (!id) return EngineReply::fail(id.error());
  std::vector<Edit> edits;
  if (const Json* value = find_arg(args, "edits")) {
    Result<std::vector<Edit>> read = read_edits(*value);
    if (!read) return EngineReply::fail("edits: " + read.error());
    edits = std::move(read).value();
  }
  stamp_edits(edits, state.garage.clock_us);
  const std::int64_t now_ms = garage_now_ms_arg(args).value_or(0);
  const std::optional<Json> bike = find_garage_bike(state.garage, id.value());
  if (!bike) return EngineReply::fail("That bike isn't in your Garage or on this PC");
  const Result<Json> merged = merge_tune_fields(*bike, edits, now_ms);
  if (!merged) return EngineReply::fail(merged.error());
  store_bike_change(state.garage, id.value(), merged.value(), std::move(edits));
  if (state.garage.picked == id.value()) state.spark_preset.reset();
  return EngineReply::from(bike_spec_view(state, id.value()));
}

EngineReply op_garage_fuelmix_save(EngineState& state, const Json& args) {
  Result<std::string> id = read_bike_id_arg(state, args);
  if (!id) return EngineReply::fail(id.error());
  const Json* mix_value = find_arg(args, "mix");
  Result<std::optional<Json>> mix = check_fuel_mix(mix_value != nullptr ? *mix_value : Json());
  if (!mix) return EngineReply::fail(mix.error());
  std::optional<Json> bike = find_garage_bike(state.garage, id.value());
  if (!bike) return EngineReply::fail("Bike not found");
  const Result<Json> changed = with_fuel_mix(std::move(*bike), mix.value());
  if (!changed) return EngineReply::fail(changed.error());
  Edit edit{"loom", "fuelMix", mix.value() ? std::move(*mix.value()) : Json(nullptr),
            state.garage.clock_us};
  store_bike_change(state.garage, id.value(), changed.value(), {std::move(edit)});
  return EngineReply::from(bike_spec_view(state, id.value()));
}

EngineReply op_garage_local_new(EngineState& state, const Json& args) {
  if (count_garage_bikes(state.garage) >= kMostGarageBikes) {
    return EngineReply::fail("The Corvantis Garage holds 20 bikes");
  }
  const std::optional<std::int64_t> now_ms = garage_now_ms_arg(args);
  if (!now_ms) return EngineReply::fail("now_ms missing");
  const std::optional<std::string> make = required_text(args, "make");
  if (!make) return EngineReply::fail("Make is required");
  const std::optional<std::string> model = required_text(args, "model");
  if (!model) return EngineReply::fail("Model is required");
  const std::optional<std::int64_t> year = read_model_year(find_arg(args, "year"));
  const std::string id =
      unique_local_bike_id(*now_ms, garage_salt_arg(args), state.garage.bikes, state.garage.local);

  Json bike = Json::object();
  bike["id"] = id;
  bike["name"] = required_text(args, "name").value_or(*model);
  bike["make"] = *make;
  bike["model"] = *model;
  bike["drive"] = "chain";
  bike["updatedAt"] = *now_ms;
  if (year) {
    if (*year < kFirstModelYear || *year > kLastModelYear) {
      return EngineReply::fail("Model year 1950 to 2100");
    }
    bike["year"] = *year;
  }
  if (std::optional<Error> refused = check_new_bike_texts(bike)) {
    return EngineReply::fail(refused->message);
  }
  state.garage.local.push_back(std::move(bike));
  Result<Json> mapping = pick_garage_bike(state, id);
  if (!mapping) return EngineReply::fail(mapping.error());
  return EngineReply::of({{"created", id},
                          {"mapping", std::move(mapping).value()},
                          {"garage", list_garage_bikes(state.garage)}});
}

EngineReply op_garage_local_delete(EngineState& state, const Json& args) {
  const std::optional<std::string> id = garage_text_arg(args, "id");
  if (!id) return EngineReply::fail("id missing");
  const std::size_t removed = std::erase_if(state.garage.local, [&id](const Json& bike) {
    const std::string* bike_id = bike_id_text(bike);
    return bike_id != nullptr && *bike_id == *id;
  });
  if (removed == 0) {
    return EngineReply::fail(
        "Only bikes made on this PC and not yet in your Garage can be removed here. Remove "
        "Garage bikes in Trellan or Ravolt.");
  }
  // Another program (or a write of this one) may have carried the bike to
  // the server already: the removal waits as the bike's pending removal,
  // which goes out once an answer shows the server holds the bike, and
  // settles unsent at a sync's read that shows it does not. It is the only
  // mark of a removal: a record of a write whose bike is no longer here
  // stands for none.
  state.garage.pending[*id] = {removal_edit(state.garage.clock_us)};
  if (state.garage.picked == *id) unpick_garage_bike(state);
  return EngineReply::of(list_garage_bikes(state.garage));
}

EngineReply op_garage_local_export(EngineState& state, const Json& /*args*/) {
  return EngineReply::of_written(write_local_garage_text(state.garage));
}

EngineReply op_garage_local_import(EngineState& state, const Json& args) {
  const Json* document = find_arg(args, "state");
  Result<LocalGarageLoad> loaded =
      load_local_garage(state, document != nullptr ? *document : Json());
  if (!loaded) return EngineReply::fail(loaded.error());
  return EngineReply::of(std::move(loaded.value().list));
}

}  // namespace gearloom
