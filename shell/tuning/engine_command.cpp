// Runs engine operations one at a time under the Engine lock, with the
// failure guard around each.
#include "shell/tuning/engine_command.h"

#include "engine/core/fmt.h"
#include "shell/account/session_change.h"
#include "shell/command/command_args.h"

namespace gearloom {

namespace {

// Turns a page request into one engine operation and its reply. command_engine reads `cmd` and
// `args`, shares the Engine from the app's states and calls run_engine_command_locked, which holds
// the lock for the whole run and answers a throw with internal_error's text. With the lock
// released, a `state` answer gains its account record before the value or error becomes a
// CommandReply.
EngineReply internal_error(std::string_view name) {
  return EngineReply::fail(fill(
      "Gearloom hit an internal error on '{}'. Nothing was changed; please try again.", {name}));
}

}  // namespace

EngineReply run_engine_command_locked(Engine& engine, std::string_view name, const Json& args,
                                      const OperationRunner& run) {
  std::lock_guard<std::mutex> hold(engine.lock);
  try {
    EngineReply reply = run(engine.state, name, args);
    // The runner reports a name it does not know as `not_mine`; settling that here lets callers
    // treat it like an ordinary failure.
    if (reply.kind == EngineReply::Kind::not_mine) {
      return EngineReply::fail(fill("Unknown command '{}'", {name}));
    }
    return reply;
  } catch (...) {
    return internal_error(name);
  }
}

CommandReply command_engine(AppHandle& app, Json args, const OperationRunner& run) {
  Result<std::string> cmd = read_command_text(args, "engine", "cmd");
  if (!cmd) return CommandReply::fail(cmd.error());
  Result<Json> op_args = take_command_value(args, "engine", "args");
  if (!op_args) return CommandReply::fail(op_args.error());
  const std::shared_ptr<Engine> engine = app.states.share<Engine>();
  EngineReply reply = run_engine_command_locked(*engine, cmd.value(), op_args.value(), run);
  // The account facts join every snapshot; `Auth` is taken after `Engine`
  // has been released.
  if (cmd.value() == "state" && reply.kind == EngineReply::Kind::value && reply.written.empty() &&
      reply.value.is_object()) {
    reply.value["account"] = account_facts(app.states.get<Auth>());
  }
  if (reply.kind == EngineReply::Kind::value) {
    return CommandReply{CommandReply::Kind::value, reply.take_value_text()};
  }
  return CommandReply::fail(reply.error);
}

}  // namespace gearloom
