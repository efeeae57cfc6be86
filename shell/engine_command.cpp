// Runs engine operations one at a time under the Engine lock, with the
// failure guard around each.
#include "shell/engine_command.h"

#include "engine/fmt.h"

namespace gearloom {

namespace {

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
    if (reply.kind == EngineReply::Kind::not_mine) {
      return EngineReply::fail(fill("Unknown command '{}'", {name}));
    }
    return reply;
  } catch (...) {
    return internal_error(name);
  }
}

}  // namespace gearloom
