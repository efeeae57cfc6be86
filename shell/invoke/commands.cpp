// The command table as plain data, and the dispatcher.
#include "shell/invoke/commands.h"

#include <array>
#include <functional>
#include <utility>

#include "shell/account/account_commands.h"
#include "shell/command/command_task.h"
#include "shell/explain/explain_command.h"
#include "shell/files/session_save.h"
#include "shell/garage/garage_commands.h"
#include "shell/garage/garage_file.h"
#include "shell/invoke/clipboard_commands.h"
#include "shell/tuning/engine_command.h"

namespace gearloom {

namespace {

// Where a task's body runs: the blocking pool, or the workers that wait
// (on the servers, and on the files' locks), so that requests in flight and
// files held by another program never hold up engine work.
enum class Pool { blocking, network };

// Which commands keep their place in the garage file's order (GarageFile::
// order): the file's own commands until they are done, an engine request
// that changes the Garage likewise; the server's Garage commands only until
// they start, so that they come after every file command and change sent
// before them, while the changes sent during their wait on the server go
// through (what the rider changes meanwhile is kept, see local_push.h).
enum class Order { none, always, garage_change, start };

// One of the two is set: a synchronous command runs at once on the main
// thread; an asynchronous one is a body that runs on a worker and answers.
struct Command {
  std::string_view name;
  void (*at_once)(AppHandle& app, Json args, Respond respond);
  CommandReply (*task)(AppHandle& app, Json args);
  Pool pool = Pool::blocking;
  Order order = Order::none;
  // Takes effect and answers in the order received among the commands
  // marked so (Engine::order), whatever its place in the garage file's.
  bool in_engine_order = false;
};

// Thirteen run as tasks on a worker, four at once on the main thread (none
// of which waits on a lock another command may hold for long, a file or the
// network).
constexpr std::array<Command, 17> kCommands = {{
    {"engine", nullptr, command_engine_after_garage_file, Pool::blocking, Order::garage_change,
     true},
    {"sign_in", nullptr, command_sign_in, Pool::network},
    {"sign_in_options", nullptr, command_sign_in_options, Pool::network},
    {"sign_in_social", nullptr, command_sign_in_social, Pool::network},
    {"sign_in_social_terms", nullptr, command_sign_in_social_terms, Pool::network},
    {"garage_pull", nullptr, command_garage_pull, Pool::network, Order::start},
    {"garage_create", nullptr, command_garage_create, Pool::network, Order::start},
    {"garage_edit", nullptr, command_garage_edit, Pool::network, Order::start},
    {"garage_sync", nullptr, command_garage_sync, Pool::network, Order::start},
    {"halvex_explain", nullptr, command_halvex_explain, Pool::network},
    {"garage_local_save", nullptr, command_garage_local_save, Pool::network, Order::always},
    {"garage_local_load", nullptr, command_garage_local_load, Pool::network, Order::always},
    {"save_session", nullptr, command_save_session, Pool::network},
    {"sign_out", command_sign_out, nullptr},
    {"sign_in_cancel", command_sign_in_cancel, nullptr},
    {"clipboard_read", command_clipboard_read, nullptr},
    {"clipboard_write", command_clipboard_write, nullptr},
}};

const Command* find_command(std::string_view name) {
  for (const Command& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

// A command of the garage file's order: its place is taken here, as it is
// received, so it takes effect after every such command sent before it.
void start_in_turn(AppHandle& app, const Command& command, ReadArguments read, Respond respond) {
  InTurn in_turn{std::move(read),
                 [order = command.order](const Json& args) {
                   return order != Order::garage_change || changes_garage(args);
                 },
                 command.order == Order::start,
                 [handle = app, task = command.task](Json args) mutable {
                   return task(handle, std::move(args));
                 }};
  WorkerPool& pool = command.pool == Pool::network ? *app.network : app.pool;
  CommandLane& garage_file = app.states.get<GarageFile>().order;
  if (command.in_engine_order) {
    return answer_in_order(app, pool, app.states.get<Engine>().order, garage_file,
                           std::move(in_turn), std::move(respond));
  }
  answer_in_turn(app, pool, garage_file, std::move(in_turn), std::move(respond));
}

void start_task(AppHandle& app, const Command& command, ReadArguments read, Respond respond) {
  if (command.order != Order::none) {
    return start_in_turn(app, command, std::move(read), std::move(respond));
  }
  std::function<CommandReply()> body = [handle = app, task = command.task,
                                        read = std::move(read)]() mutable {
    Result<Json> args = read();
    if (!args) return CommandReply::fail(args.error());
    return task(handle, std::move(args).value());
  };
  if (command.pool == Pool::network) {
    answer_from_network(app, std::move(body), std::move(respond));
  } else {
    answer_from_pool(app, std::move(body), std::move(respond));
  }
}

}  // namespace

bool dispatch_command(AppHandle& app, std::string_view name, Json args, Respond respond) {
  const Command* command = find_command(name);
  if (command == nullptr) return false;
  if (command->at_once != nullptr) {
    command->at_once(app, std::move(args), std::move(respond));
  } else {
    start_task(
        app, *command, [args = std::move(args)]() mutable { return Result<Json>(std::move(args)); },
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
  if (command == nullptr || command->task == nullptr) {
    stop_on_programming_error("dispatch_task_command was given a command that is no task");
  }
  start_task(app, *command, std::move(read), std::move(respond));
}

}  // namespace gearloom
