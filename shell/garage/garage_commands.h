// The Garage commands. Four reach the accounts server and run as tasks on
// the network pool: garage_pull, garage_create, garage_edit and
// garage_sync; each reads its arguments in a fixed order (the first that
// fails answers the argument error and nothing runs) and runs its body. Two
// keep the local garage file and answer at once on the main thread:
// garage_local_save and garage_local_load.
#pragma once

#include "engine/core/json.h"
#include "shell/command/command_reply.h"
#include "shell/platform/app.h"

namespace gearloom {

CommandReply command_garage_pull(AppHandle& app, Json args);
CommandReply command_garage_create(AppHandle& app, Json args);
CommandReply command_garage_edit(AppHandle& app, Json args);
CommandReply command_garage_sync(AppHandle& app, Json args);

void command_garage_local_save(AppHandle& app, Json args, Respond respond);
void command_garage_local_load(AppHandle& app, Json args, Respond respond);

}  // namespace gearloom
