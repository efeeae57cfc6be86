// The account commands. Four run as tasks on the network pool and answer
// from there: sign_in, sign_in_options, sign_in_social and
// sign_in_social_terms; each reads its arguments in a fixed order (the first
// that fails answers the argument error and nothing runs), does its own work
// on the managed states and runs its body. Two run at once on the main
// thread and answer before they return: sign_out and sign_in_cancel.
#pragma once

#include "engine/core/json.h"
#include "shell/command/command_reply.h"
#include "shell/platform/app.h"

namespace gearloom {

CommandReply command_sign_in(AppHandle& app, Json args);
CommandReply command_sign_in_options(AppHandle& app, Json args);
CommandReply command_sign_in_social(AppHandle& app, Json args);
CommandReply command_sign_in_social_terms(AppHandle& app, Json args);

void command_sign_out(AppHandle& app, Json args, Respond respond);
void command_sign_in_cancel(AppHandle& app, Json args, Respond respond);

}  // namespace gearloom
