// The Garage commands: the server's Garage and the local garage file.
#include "shell/garage/garage_commands.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "shell/command/command_args.h"
#include "shell/garage/garage_clock.h"
#include "shell/garage/garage_file.h"
#include "shell/garage/garage_file_stamps.h"
#include "shell/garage/garage_server.h"
#include "shell/garage/signed_in_garage.h"
#include "shell/tuning/engine_command.h"

namespace gearloom {

namespace {

std::optional<CommandReply> check_value(const Json& args, std::string_view command,
                                        std::string_view key) {
  Result<const Json*> value = read_command_value(args, command, key);
  if (!value) return CommandReply::fail(value.error());
  return std::nullopt;
}

// The refusal of a change while the garage file stays unread, waiting for
// its lock as a save does.
std::optional<CommandReply> refuse_unread(AppHandle& app) {
  const std::chrono::milliseconds wait = app.states.get<GarageFile>().lock_wait;
  if (Status refused = read_garage_file_first(app, GarageUse::change, wait)) {
    return CommandReply::fail(*refused);
  }
  return std::nullopt;
}

// How an engine operation uses the Garage: none (not a "garage." one).
std::optional<GarageUse> garage_use(const Json& args) {
  if (!args.is_object()) return std::nullopt;
  const auto cmd = args.find("cmd");
  if (cmd == args.end() || !cmd->is_string()) return std::nullopt;
  const std::string& name = cmd->get_ref<const std::string&>();
  if (std::find(kGarageChanges.begin(), kGarageChanges.end(), name) != kGarageChanges.end()) {
    return GarageUse::change;
  }
  if (name.starts_with("garage.")) return GarageUse::look;
  return std::nullopt;
}

// The bike "garage.local_new" made while nobody is signed in is nobody's,
// so it goes to the first account signed in (or whose Garage answer comes
// in), whoever's Garage is held now (garage_account.h).
void mark_unclaimed(EngineState& state, const EngineReply& reply) {
  if (reply.kind != EngineReply::Kind::value || !reply.value.is_object()) return;
  const auto created = reply.value.find("created");
  if (created != reply.value.end() && created->is_string()) {
    state.garage.unclaimed.insert(created->get<std::string>());
  }
}

// Runs an operation on the Garage of the account signed in, claimed under
// the same hold of the Engine lock (signed_in_garage.h), the changes it
// makes stamped as made now (garage_clock.h).
OperationRunner for_signed_in(AppHandle& app) {
  return [&app](EngineState& state, std::string_view name, const Json& args) {
    const bool signed_in = claim_signed_in_garage(app.states.get<Auth>(), state.garage).has_value();
    stamp_garage_act(app, state.garage);
    EngineReply reply = run_engine_op(state, name, args);
    if (!signed_in && name == "garage.local_new") mark_unclaimed(state, reply);
    return reply;
  };
}

}  // namespace

bool changes_garage(const Json& engine_args) {
  return garage_use(engine_args) == GarageUse::change;
}

CommandReply command_garage_pull(AppHandle& app, Json) {
  if (auto refused = refuse_unread(app)) return *refused;
  return reply_of(pull_garage(app));
}

CommandReply command_garage_create(AppHandle& app, Json args) {
  if (auto refused = check_value(args, "garage_create", "bike")) return *refused;
  if (auto refused = refuse_unread(app)) return *refused;
  return reply_of(create_garage_bike(app, args["bike"]));
}

CommandReply command_garage_edit(AppHandle& app, Json args) {
  Result<std::string> id = read_command_text(args, "garage_edit", "id");
  if (!id) return CommandReply::fail(id.error());
  if (auto refused = check_value(args, "garage_edit", "edits")) return *refused;
  if (auto refused = refuse_unread(app)) return *refused;
  return reply_of(edit_garage_bike(app, id.value(), args["edits"]));
}

CommandReply command_garage_sync(AppHandle& app, Json) {
  if (auto refused = refuse_unread(app)) return *refused;
  return reply_of(sync_garage(app));
}

CommandReply command_garage_local_save(AppHandle& app, Json) {
  Result<std::string> saved = save_local_garage(app);
  if (!saved) return CommandReply::fail(saved.error());
  return CommandReply::of(Json(std::move(saved).value()));
}

CommandReply command_garage_local_load(AppHandle& app, Json) {
  Result<Json> loaded = load_local_garage_file(app);
  if (!loaded) return CommandReply::fail(loaded.error());
  return CommandReply::of(loaded.value());
}

CommandReply command_engine_after_garage_file(AppHandle& app, Json args) {
  if (const std::optional<GarageUse> use = garage_use(args)) {
    // An operation never waits for the lock: the page asks for the Garage
    // on every redraw.
    if (Status refused = read_garage_file_first(app, *use, std::chrono::milliseconds{0})) {
      return CommandReply::fail(*refused);
    }
    // A change comes after every act saved in the file by now.
    if (*use == GarageUse::change) look_at_garage_file_stamps(app);
  }
  return command_engine(app, std::move(args), for_signed_in(app));
}

}  // namespace gearloom
