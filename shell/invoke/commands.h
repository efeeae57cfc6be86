// The table of the seventeen named commands the page calls, and the
// dispatcher that answers every invocation on the main thread. Synchronous
// commands answer before `dispatch_command` returns; asynchronous ones run
// as a task on the blocking pool, which reads and decodes their arguments
// and runs their body there, and answer on the main thread through
// `platform.post_to_main`.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/core/json.h"
#include "engine/core/result.h"
#include "shell/command/command_reply.h"
#include "shell/platform/app.h"

namespace gearloom {

// Whether the name is one of the seventeen; when it is, `respond` is called
// exactly once (now or later, always on the main thread).
// The arguments are taken by value: a command may move members out of them
// (an engine operation's arguments can hold a whole log).
bool dispatch_command(AppHandle& app, std::string_view name, Json args, Respond respond);

// Whether the name is one of the ten asynchronous commands.
bool runs_as_task(std::string_view name);

// The arguments of an asynchronous command, read by its task on a worker:
// the value, or the sentence that refuses the invocation (which is then the
// command's answer, and nothing runs).
using ReadArguments = std::function<Result<Json>()>;

// Starts the asynchronous command `name` (one that runs_as_task) with the
// arguments `read` gives on the worker; `respond` as for dispatch_command.
void dispatch_task_command(AppHandle& app, std::string_view name, ReadArguments read,
                           Respond respond);

}  // namespace gearloom
