// One invocation from the page, as the injected shell script sends it:
// the JSON text {"key": KEY, "cmd": NAME, "args": OBJECT}. The reply is the
// JSON text {"ok": true, "value": VALUE} or {"ok": false, "error": TEXT},
// which the injected script turns into a resolved value or a rejection with
// that plain text.
//
// Checks, in order: the caller is the top frame of our own page in the
// window "main"; the key is this run's; a "plugin:GROUP|COMMAND" name is
// checked against the page permissions and answered by the built-in
// commands; every other name goes to `dispatch_command`. A text that is not
// a JSON object is refused with "Gearloom could not read the invocation",
// one nesting deeper than kMaxJsonDepth with that sentence followed by
// ": JSON nests deeper than 256 levels"; the arguments are then moved, never
// copied, to the command.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "shell/app.h"
#include "shell/app_context.h"
#include "shell/command_reply.h"

namespace gearloom {

struct InvokeKey {
  std::string hex;  // 32 lower-case hexadecimal characters
};

// 16 bytes from the system random source. Stops the process when the
// random source fails.
InvokeKey make_invoke_key();

// Who sent the invocation, as the web view reports it.
struct Caller {
  std::string window_label;  // "main"
  bool top_frame = false;
  bool own_page = false;  // the frame's document comes from our own scheme
};

using ReplyText = std::function<void(std::string envelope)>;

// The message is taken whole: its reader pads it in place rather than copy a
// long invocation (a log) once more.
void handle_invocation(AppHandle& app, const AppContext& context, const InvokeKey& key,
                       const Caller& caller, std::string message, ReplyText reply);

// The reply envelope of one answer.
std::string write_reply_envelope(const CommandReply& reply);

}  // namespace gearloom
