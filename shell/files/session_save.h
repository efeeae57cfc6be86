// The command `save_session`, at once on the main thread: writes the page's
// session record, its text unchanged, to "sessions/session-{UTC time without
// colons}.json" in the application data folder, never over an earlier one,
// and answers the path written.
#pragma once

#include "engine/core/json.h"
#include "shell/command/command_reply.h"
#include "shell/platform/app.h"

namespace gearloom {

void command_save_session(AppHandle& app, Json args, Respond respond);

}  // namespace gearloom
