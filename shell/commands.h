// The table of the seventeen named commands the page calls, and the
// dispatcher that answers every invocation. Synchronous commands answer
// before `dispatch_command` returns; asynchronous ones decode their
// arguments, run their body on the blocking pool and answer on the main
// thread through `platform.post_to_main`.
#pragma once

#include <string>
#include <string_view>

#include "engine/core/json.h"
#include "shell/app.h"
#include "shell/command_reply.h"

namespace gearloom {

// Whether the name is one of the seventeen; when it is, `respond` is called
// exactly once (now or later, always on the main thread).
// The arguments are taken by value: a command may move members out of them
// (an engine operation's arguments can hold a whole log).
bool dispatch_command(AppHandle& app, std::string_view name, Json args, Respond respond);

// The current UTC time as YYYY-MM-DDTHH:MM:SSZ, whole seconds; a time
// before 1970 counts as 1970-01-01T00:00:00Z.
std::string format_utc(std::chrono::system_clock::time_point now);
std::string format_utc_now(AppHandle& app);

}  // namespace gearloom
