// The command table as plain data, and the dispatcher.
#include "shell/commands.h"

#include <array>
#include <utility>

#include "shell/account_commands.h"
#include "shell/command_task.h"
#include "shell/engine_command.h"
#include "shell/sync_commands.h"

namespace gearloom {

namespace {

// One of the two is set: a synchronous command runs at once on the main
// thread; an asynchronous one is a body that runs on a worker and answers.
struct Command {
  // Compared whole and case-sensitively; the first match wins, so a name must appear once in the
  // table.
  std::string_view name;
  void (*at_once)(AppHandle& app, Json args, Respond respond);
  CommandReply (*task)(AppHandle& app, Json args);
};

// Ten run as tasks on the blocking pool, seven at once on the main thread.
constexpr std::array<Command, 17> kCommands = {{
    {"engine", nullptr, command_engine},
    {"sign_in", nullptr, command_sign_in},
    {"sign_in_options", nullptr, command_sign_in_options},
    {"sign_in_social", nullptr, command_sign_in_social},
    {"sign_in_social_terms", nullptr, command_sign_in_social_terms},
    {"garage_pull", nullptr, command_garage_pull},
    {"garage_create", nullptr, command_garage_create},
    {"garage_edit", nullptr, command_garage_edit},
    {"garage_sync", nullptr, command_garage_sync},
    {"halvex_explain", nullptr, command_halvex_explain},
    {"sign_out", command_sign_out, nullptr},
    {"sign_in_cancel", command_sign_in_cancel, nullptr},
    {"clipboard_read", command_clipboard_read, nullptr},
    {"clipboard_write", command_clipboard_write, nullptr},
    {"garage_local_save", command_garage_local_save, nullptr},
    {"garage_local_load", command_garage_local_load, nullptr},
    {"save_session", command_save_session, nullptr},
}};

// The result points into the static table and stays valid for the whole run; null means an unknown
// name.
const Command* find_command(std::string_view name) {
  for (const Command& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

void start_task(AppHandle& app, CommandReply (*task)(AppHandle&, Json), ReadArguments read,
                Respond respond) {
  // The body keeps its own copy of the handle, since it may run after the caller's reference is
  // gone. It is mutable because the task takes the handle by non-const reference.
  answer_from_pool(
      app,
      [handle = app, task, read = std::move(read)]() mutable {
        // Reading happens inside the body, on the worker, so it does not hold up the calling
        // thread. A failed read becomes the answer and the task does not start.
        Result<Json> args = read();
        if (!args) return CommandReply::fail(args.error());
        return task(handle, std::move(args).value());
      },
      std::move(respond));
}

}  // namespace

bool dispatch_command(AppHandle& app, std::string_view name, Json args, Respond respond) {
  const Command* command = find_command(name);
  // On false, respond has not been called, so the caller still owes the page an answer.
  if (command == nullptr) return false;
  if (command->at_once != nullptr) {
    command->at_once(app, std::move(args), std::move(respond));
  } else {
    // Arguments already decoded are wrapped as a read that succeeds. It moves them out, so it can
    // yield them only once; start_task's body reads once per run.
    start_task(
        app, command->task,
        [args = std::move(args)]() mutable { return Result<Json>(std::move(args)); },
        std::move(respond));
  }
  return true;
}

bool runs_as_task(std::string_view name) {
  const Command* command = find_command(name);
  return command != nullptr && command->task != nullptr;
}

void dispatch_task_command(AppHandle& app, std::string_view name, ReadArguments read,
                           Respond respond) {
  const Command* command = find_command(name);
  // Callers check the name with runs_as_task first: sign_out, for example, is in the table, but
  // its task is null and cannot be started.
  if (command == nullptr || command->task == nullptr) {
    stop_on_programming_error("dispatch_task_command was given a command that is no task");
  }
  start_task(app, command->task, std::move(read), std::move(respond));
}

}  // namespace gearloom
