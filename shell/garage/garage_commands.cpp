// The Garage commands: the server's Garage and the local garage file.
#include "shell/garage/garage_commands.h"

#include <optional>
#include <string>
#include <utility>

#include "shell/command/command_args.h"
#include "shell/garage/garage_file.h"
#include "shell/garage/garage_server.h"

namespace gearloom {

namespace {

std::optional<CommandReply> check_value(const Json& args, std::string_view command,
                                        std::string_view key) {
  Result<const Json*> value = read_command_value(args, command, key);
  if (!value) return CommandReply::fail(value.error());
  return std::nullopt;
}

}  // namespace

CommandReply command_garage_pull(AppHandle& app, Json) { return reply_of(pull_garage(app)); }

CommandReply command_garage_create(AppHandle& app, Json args) {
  if (auto refused = check_value(args, "garage_create", "bike")) return *refused;
  return reply_of(create_garage_bike(app, args["bike"]));
}

CommandReply command_garage_edit(AppHandle& app, Json args) {
  Result<std::string> id = read_command_text(args, "garage_edit", "id");
  if (!id) return CommandReply::fail(id.error());
  if (auto refused = check_value(args, "garage_edit", "edits")) return *refused;
  return reply_of(edit_garage_bike(app, id.value(), args["edits"]));
}

CommandReply command_garage_sync(AppHandle& app, Json) { return reply_of(sync_garage(app)); }

void command_garage_local_save(AppHandle& app, Json, Respond respond) {
  Result<std::string> saved = save_local_garage(app);
  if (!saved) return respond(CommandReply::fail(saved.error()));
  respond(CommandReply::of(Json(std::move(saved).value())));
}

void command_garage_local_load(AppHandle& app, Json, Respond respond) {
  Result<Json> loaded = load_local_garage_file(app);
  if (!loaded) return respond(CommandReply::fail(loaded.error()));
  respond(CommandReply::of(loaded.value()));
}

}  // namespace gearloom
