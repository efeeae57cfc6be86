// The command `save_session`, a task on a worker: writes the page's session
// record, its text unchanged, to "sessions/session-{UTC time without
// colons}.json" in the application data folder, never over an earlier one,
// and answers the path written. Saves hold the lock file "sessions.lock"
// beside the folder (see file_lock.h), so that while one holds it no other
// save is writing, and it removes the temporary files that saves killed
// midway left in the folder. The folders it makes are the user's alone
// (0700), and so is the record (0600).
#pragma once

#include "engine/core/json.h"
#include "shell/command/command_reply.h"
#include "shell/platform/app.h"

namespace gearloom {

CommandReply command_save_session(AppHandle& app, Json args);

}  // namespace gearloom
