// The table of the seventeen named commands the page calls, and the
// dispatcher that answers every invocation on the main thread. The four
// synchronous commands (sign_out, sign_in_cancel and the two clipboard
// commands) answer before `dispatch_command` returns; the thirteen
// asynchronous ones run as a task on a worker (the blocking pool for the
// engine, the workers that wait for the servers' and the files' commands),
// which reads and decodes their arguments and runs their body there, and
// answer on the main thread through `platform.post_to_main`. So the main
// thread never waits on a file's lock, on a worker's write of a file, or on
// the network. The garage file's commands, the server's Garage commands and
// the engine operations that change the Garage take effect in the order
// they were dispatched (GarageFile::order, command_lane.h); every engine
// request besides takes effect and answers in the order dispatched among
// the engine's (Engine::order), so a read answers with every change sent
// before it.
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

// Whether the name is one of the thirteen asynchronous commands.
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
