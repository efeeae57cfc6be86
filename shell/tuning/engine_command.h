// The engine command's core: the managed `Engine` state (one lock around the
// EngineState) and the body that runs one operation under that lock, turning
// an operation that aborts into a fixed apology that names it. The lock is
// always released, so the next request runs normally.
#pragma once

#include <functional>
#include <mutex>
#include <string_view>

#include "engine/core/json.h"
#include "engine/ops/api.h"
#include "engine/ops/state.h"
#include "shell/command/command_lane.h"
#include "shell/command/command_reply.h"
#include "shell/platform/app.h"

namespace gearloom {

struct Engine {
  std::mutex lock;
  EngineState state;
  // The order of the page's engine requests (invoke/commands.cpp): each
  // takes its place as it is received, and runs and answers in it, so a
  // read sent after a change answers with the change.
  CommandLane order;
};

using OperationRunner =
    std::function<EngineReply(EngineState& state, std::string_view name, const Json& args)>;

// Runs `run` (normally run_engine_op) with the Engine lock held for the whole
// call. A failure that escapes the operation answers "Gearloom hit an internal
// error on '{}'. Nothing was changed; please try again." with the name.
EngineReply run_engine_command_locked(Engine& engine, std::string_view name, const Json& args,
                                      const OperationRunner& run = run_engine_op);

// The task of the command `engine`, on a worker of the blocking pool:
// "cmd" (text) and "args" (any JSON value, required), then the operation
// under the Engine lock; its value resolves the page's promise and its
// error sentence rejects it. `run` runs the operation, as above.
CommandReply command_engine(AppHandle& app, Json args, const OperationRunner& run = run_engine_op);

}  // namespace gearloom
