// The command table as plain data, and the dispatcher.
#include "shell/commands.h"

#include <array>

#include "shell/account_commands.h"
#include "shell/engine_command.h"
#include "shell/sync_commands.h"

namespace gearloom {

namespace {

enum class Runs { at_once, task };

struct Command {
  std::string_view name;
  Runs runs;
  void (*run)(AppHandle& app, const Json& args, Respond respond);
};

constexpr std::array<Command, 17> kCommands = {{
    {"engine", Runs::task, command_engine},
    {"sign_in", Runs::task, command_sign_in},
    {"sign_in_options", Runs::task, command_sign_in_options},
    {"sign_in_social", Runs::task, command_sign_in_social},
    {"sign_in_social_terms", Runs::task, command_sign_in_social_terms},
    {"garage_pull", Runs::task, command_garage_pull},
    {"garage_create", Runs::task, command_garage_create},
    {"garage_edit", Runs::task, command_garage_edit},
    {"garage_sync", Runs::task, command_garage_sync},
    {"halvex_explain", Runs::task, command_halvex_explain},
    {"sign_out", Runs::at_once, command_sign_out},
    {"sign_in_cancel", Runs::at_once, command_sign_in_cancel},
    {"clipboard_read", Runs::at_once, command_clipboard_read},
    {"clipboard_write", Runs::at_once, command_clipboard_write},
    {"garage_local_save", Runs::at_once, command_garage_local_save},
    {"garage_local_load", Runs::at_once, command_garage_local_load},
    {"save_session", Runs::at_once, command_save_session},
}};

}  // namespace

bool dispatch_command(AppHandle& app, std::string_view name, const Json& args, Respond respond) {
  for (const Command& command : kCommands) {
    if (command.name == name) {
      command.run(app, args, std::move(respond));
      return true;
    }
  }
  return false;
}

}  // namespace gearloom
