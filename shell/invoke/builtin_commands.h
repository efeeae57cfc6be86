// The shell's built-in commands that this desktop answers, once the page
// permissions have allowed the call: the application's identity and the
// window queries. A granted command this desktop does not offer answers
// "Command {} not found".
#pragma once

#include <string_view>

#include "engine/core/json.h"
#include "shell/command/command_reply.h"
#include "shell/context/app_context.h"
#include "shell/platform/app.h"

namespace gearloom {

CommandReply run_builtin_command(AppHandle& app, const AppContext& context, std::string_view key,
                                 const Json& args);

}  // namespace gearloom
