// Runs engine operations one at a time under the Engine lock, with the
// failure guard around each.
#include "shell/engine_command.h"

#include "engine/core/fmt.h"
#include "shell/command_args.h"
#include "shell/command_task.h"
#include "shell/session_change.h"

namespace gearloom {

namespace {

// Runs a named engine operation on a pool task and turns its reply into the command's answer.
// command_engine reads both arguments before it queues anything; the task then calls
// run_engine_command_locked, which turns an unclaimed name or an exception into an error reply, so
// that the task has only a value or an error to handle.
EngineReply internal_error(std::string_view name) {
  return EngineReply::fail(fill(
      "Gearloom hit an internal error on '{}'. Nothing was changed; please try again.", {name}));
}

}  // namespace

EngineReply run_engine_command_locked(Engine& engine, std::string_view name, const Json& args,
                                      const OperationRunner& run) {
  // Taken outside the try block, so the lock is still held while an exception is turned into a
  // reply.
  std::lock_guard<std::mutex> hold(engine.lock);
  try {
    EngineReply reply = run(engine.state, name, args);
    if (reply.kind == EngineReply::Kind::not_mine) {
      return EngineReply::fail(fill("Unknown command '{}'", {name}));
    }
    return reply;
  } catch (...) {
    return internal_error(name);
  }
}

void command_engine(AppHandle& app, Json args, Respond respond) {
  Result<std::string> cmd = read_command_text(args, "engine", "cmd");
  // Argument faults are answered here, before `respond` is moved into the pool task.
  if (!cmd) return respond(CommandReply::fail(cmd.error()));
  Result<Json> op_args = take_command_value(args, "engine", "args");
  if (!op_args) return respond(CommandReply::fail(op_args.error()));

  // The task holds its own shared pointers, which keep both states alive until it has run.
  std::shared_ptr<Engine> engine = app.states.share<Engine>();
  std::shared_ptr<Auth> auth = app.states.share<Auth>();
  answer_from_pool(
      app,
      [engine, auth, name = std::move(cmd).value(), op_args = std::move(op_args).value()] {
        EngineReply reply = run_engine_command_locked(*engine, name, op_args);
        // The account facts join every snapshot; `Auth` is taken after
        // `Engine` has been released.
        if (name == "state" && reply.kind == EngineReply::Kind::value && reply.written.empty() &&
            reply.value.is_object()) {
          reply.value["account"] = account_facts(*auth);
        }
        if (reply.kind == EngineReply::Kind::value) {
          return CommandReply{CommandReply::Kind::value, reply.take_value_text()};
        }
        return CommandReply::fail(reply.error);
      },
      std::move(respond));
}

}  // namespace gearloom
