// The command table as plain data, and the dispatcher.
#include "shell/commands.h"

#include <array>

#include "shell/account_commands.h"
#include "shell/engine_command.h"
#include "shell/sync_commands.h"

namespace gearloom {

namespace {

struct Command {
  std::string_view name;
  void (*run)(AppHandle& app, Json args, Respond respond);
};

// Ten run as tasks on the blocking pool, seven at once on the main thread.
constexpr std::array<Command, 17> kCommands = {{
    {"engine", command_engine},
    {"sign_in", command_sign_in},
    {"sign_in_options", command_sign_in_options},
    {"sign_in_social", command_sign_in_social},
    {"sign_in_social_terms", command_sign_in_social_terms},
    {"garage_pull", command_garage_pull},
    {"garage_create", command_garage_create},
    {"garage_edit", command_garage_edit},
    {"garage_sync", command_garage_sync},
    {"halvex_explain", command_halvex_explain},
    {"sign_out", command_sign_out},
    {"sign_in_cancel", command_sign_in_cancel},
    {"clipboard_read", command_clipboard_read},
    {"clipboard_write", command_clipboard_write},
    {"garage_local_save", command_garage_local_save},
    {"garage_local_load", command_garage_local_load},
    {"save_session", command_save_session},
}};

}  // namespace

bool dispatch_command(AppHandle& app, std::string_view name, Json args, Respond respond) {
  for (const Command& command : kCommands) {
    if (command.name == name) {
      command.run(app, std::move(args), std::move(respond));
      return true;
    }
  }
  return false;
}

}  // namespace gearloom
