// The seven commands that run at once on the main thread: sign_out,
// sign_in_cancel, clipboard_read, clipboard_write, save_session,
// garage_local_save and garage_local_load. Each answers through `respond`
// before it returns, except clipboard_read, which answers when the clipboard
// has delivered its text (still on the main thread).
#pragma once

#include "engine/core/json.h"
#include "shell/app.h"
#include "shell/command_reply.h"

namespace gearloom {

void command_sign_out(AppHandle& app, Json args, Respond respond);
void command_sign_in_cancel(AppHandle& app, Json args, Respond respond);
void command_clipboard_read(AppHandle& app, Json args, Respond respond);
void command_clipboard_write(AppHandle& app, Json args, Respond respond);
void command_save_session(AppHandle& app, Json args, Respond respond);
void command_garage_local_save(AppHandle& app, Json args, Respond respond);
void command_garage_local_load(AppHandle& app, Json args, Respond respond);

}  // namespace gearloom
