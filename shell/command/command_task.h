// The asynchronous command pattern: the body runs on the blocking pool and
// its answer is handed back to the main thread, where `respond` is called.
#pragma once

#include <functional>

#include "shell/command/command_reply.h"
#include "shell/platform/app.h"

namespace gearloom {

// A body that fails as a task (throws) is answered with the description of
// that failure (none for a failure of the JSON library, whose text is not
// for the rider); the managed states stay usable.
void answer_from_pool(AppHandle& app, std::function<CommandReply()> body, Respond respond);

// The same on the workers that wait on the servers.
void answer_from_network(AppHandle& app, std::function<CommandReply()> body, Respond respond);

}  // namespace gearloom
