// The tasks of the nine commands that reach the maker's servers: sign_in,
// sign_in_options, sign_in_social, sign_in_social_terms, garage_pull,
// garage_create, garage_edit, garage_sync and halvex_explain. Each runs on a
// worker of the network pool, reads its arguments in a fixed order (the
// first that fails answers the argument error and nothing runs), does its
// own work on the managed states and runs its body. `halvex_explain` talks
// to the accounts server and the tuning service, the others to the accounts
// server.
#pragma once

#include "engine/core/json.h"
#include "shell/app.h"
#include "shell/command_reply.h"

namespace gearloom {

CommandReply command_sign_in(AppHandle& app, Json args);
CommandReply command_sign_in_options(AppHandle& app, Json args);
CommandReply command_sign_in_social(AppHandle& app, Json args);
CommandReply command_sign_in_social_terms(AppHandle& app, Json args);
CommandReply command_garage_pull(AppHandle& app, Json args);
CommandReply command_garage_create(AppHandle& app, Json args);
CommandReply command_garage_edit(AppHandle& app, Json args);
CommandReply command_garage_sync(AppHandle& app, Json args);
CommandReply command_halvex_explain(AppHandle& app, Json args);

}  // namespace gearloom
