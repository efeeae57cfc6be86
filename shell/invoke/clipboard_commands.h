// The clipboard commands, at once on the main thread: clipboard_read answers
// when the clipboard has delivered its text (still on the main thread),
// clipboard_write before it returns.
#pragma once

#include "engine/core/json.h"
#include "shell/command/command_reply.h"
#include "shell/platform/app.h"

namespace gearloom {

void command_clipboard_read(AppHandle& app, Json args, Respond respond);
void command_clipboard_write(AppHandle& app, Json args, Respond respond);

}  // namespace gearloom
