// One invocation from the page, as the injected shell script sends it:
// the JSON text {"key": KEY, "cmd": NAME, "args": OBJECT}. The reply is the
// JSON text {"ok": true, "value": VALUE} or {"ok": false, "error": TEXT},
// which the injected script turns into a resolved value or a rejection with
// that plain text.
//
// Checks, in order: the caller is the top frame of our own page in the
// window "main"; the key is this run's; a "plugin:GROUP|COMMAND" name is
// checked against the page permissions and answered by the built-in
// commands; every other name goes to the dispatcher. A text that is not
// a JSON object is refused with "Gearloom could not read the invocation",
// one nesting deeper than kMaxJsonDepth with that sentence followed by
// ": JSON nests deeper than 256 levels"; the arguments are then moved, never
// copied, to the command.
//
// Where the text is read: an invocation of an asynchronous command in the
// page script's own form (its head names the command and carries the key,
// see invocation_head.h) is checked and dispatched on the head alone, and
// the task that runs the command reads the whole text on its worker, with
// the same checks and sentences; a text whose whole reading disagrees with
// its head is refused with "Gearloom could not read the invocation". Every
// other text is read whole before it is dispatched. A log import's text
// (tens of MB) is thereby read off the window's main thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "shell/command/command_reply.h"
#include "shell/context/app_context.h"
#include "shell/invoke/invocation_text.h"
#include "shell/platform/app.h"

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

// The message is taken whole and read in place, never copied (a log).
void handle_invocation(AppHandle& app, const AppContext& context, const InvokeKey& key,
                       const Caller& caller, InvocationText message, ReplyText reply);

// The reply envelope of one answer.
std::string write_reply_envelope(const CommandReply& reply);

}  // namespace gearloom
