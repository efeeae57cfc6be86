// The Garage commands, each a task on the workers that wait (the network
// pool), so that the window never waits on a server, the garage file's lock
// or another command's write of it. Four reach the accounts server:
// garage_pull, garage_create, garage_edit and garage_sync; each reads its
// arguments in a fixed order (the first that fails answers the argument
// error and nothing runs) and runs its body. Two keep the local garage
// file: garage_local_save and garage_local_load. Every command that
// changes the Garage first has an unread garage file read (garage_file.h).
//
// The engine command runs behind the same rule: an operation that changes
// the Garage (kGarageChanges) waits for a load under way and is refused
// while the file stays unread; any other "garage." operation tries the load
// of an unread file when nothing else is loading it, and runs. Every
// operation runs on the Garage of the account signed in (signed_in_garage.h);
// a bike that "garage.local_new" makes while nobody is signed in is marked
// nobody's (GarageState::unclaimed).
#pragma once

#include <array>
#include <string_view>

#include "engine/core/json.h"
#include "shell/command/command_reply.h"
#include "shell/platform/app.h"

namespace gearloom {

// The engine operations that change what the garage file holds.
inline constexpr std::array<std::string_view, 8> kGarageChanges = {
    "garage.pick",      "garage.unpick",       "garage.remote_ingest", "garage.spec_set",
    "garage.local_new", "garage.fuelmix_save", "garage.local_delete",  "garage.local_import",
};

// Whether the arguments of the command `engine` name one of kGarageChanges.
bool changes_garage(const Json& engine_args);

CommandReply command_garage_pull(AppHandle& app, Json args);
CommandReply command_garage_create(AppHandle& app, Json args);
CommandReply command_garage_edit(AppHandle& app, Json args);
CommandReply command_garage_sync(AppHandle& app, Json args);

CommandReply command_garage_local_save(AppHandle& app, Json args);
CommandReply command_garage_local_load(AppHandle& app, Json args);

// The task of the command `engine` (tuning/engine_command.h) behind the
// garage file's rule above.
CommandReply command_engine_after_garage_file(AppHandle& app, Json args);

}  // namespace gearloom
