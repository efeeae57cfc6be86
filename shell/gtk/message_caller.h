// Workaround: who sent a script message, as far as WebKitGTK lets us know.
// Why: WebKitGTK (checked on 2.50) tells a script message handler neither the
// sending frame nor its origin, and the message's JSCValue lives in a context
// of the UI process that has no `window`, so nothing can be evaluated there to
// find out. Delete this file when WebKitGTK reports the sending frame's
// top-ness and origin with the message; describe the caller from that then.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/invoke/invoke.h"

namespace gearloom {

// The caller of a message that reached the handler of `view` (window "main"):
// own_page when the view shows our own page; top_frame likewise, because
// nothing else can be told apart here. What still separates a nested frame
// from the top frame: the shell's scripts (and with them the run's key) are
// injected into the top frame of our own page only, and the navigation policy
// keeps every frame of the view on our own origin.
Caller describe_message_caller(WebKitWebView* view);

}  // namespace gearloom
