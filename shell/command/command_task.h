// The asynchronous command pattern: the body runs on the blocking pool and
// its answer is handed back to the main thread, where `respond` is called.
// A command lets go of its body (and of what that captures, a copy of the
// application handle among it) before its answer is posted, so no worker
// holds anything of a command that has answered.
#pragma once

#include <functional>

#include "engine/core/json.h"
#include "engine/core/result.h"
#include "shell/command/command_lane.h"
#include "shell/command/command_reply.h"
#include "shell/platform/app.h"

namespace gearloom {

// A body that fails as a task (throws) is answered with the description of
// that failure (none for a failure of the JSON library, whose text is not
// for the rider); the managed states stay usable.
void answer_from_pool(AppHandle& app, std::function<CommandReply()> body, Respond respond);

// The same on the workers that wait on the servers.
void answer_from_network(AppHandle& app, std::function<CommandReply()> body, Respond respond);

// A command that keeps its place in `lane`: the place is taken now, on the
// thread that received the command; on a worker of `pool`, `read` gives the
// arguments (a failure is the answer, and the place is left), and
// `needs_turn` says whether the command keeps its place. One that does runs
// `body` on `pool` once every earlier turn has left, and leaves when it is
// done (or, with `leaves_at_start`, as its body starts); one that does not
// leaves at once and runs.
struct InTurn {
  std::function<Result<Json>()> read;
  std::function<bool(const Json& args)> needs_turn;
  bool leaves_at_start = false;
  std::function<CommandReply(Json args)> body;
};
void answer_in_turn(AppHandle& app, WorkerPool& pool, CommandLane& lane, InTurn command,
                    Respond respond);

// The same for a command that also takes effect and answers in the order it
// was received among the commands of `order`: its place there is taken now
// too, and kept whatever its arguments; its body runs once every earlier
// command of `order` has answered (and its turn in `lane` has come, when it
// keeps that place), and it answers before it leaves, so the answers reach
// the main thread in the order the commands came. An argument refused is
// answered in its turn as well.
void answer_in_order(AppHandle& app, WorkerPool& pool, CommandLane& order, CommandLane& lane,
                     InTurn command, Respond respond);

}  // namespace gearloom
