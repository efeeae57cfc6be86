// The invoke road over the shell's "ipc" scheme in the real window (see
// shell/ipc_request.h): the page POSTs an invocation's JSON text and reads
// the reply envelope as the response body. The body arrives as UTF-8 bytes,
// which a GIO worker thread copies into the invocation's text; the main
// thread only checks the request, hands the text on and answers. Requests
// are handed to the command core in the order they came, whichever body is
// read first, and each is answered once.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/gtk/ipc.h"

namespace gearloom {

// Registers the scheme (secure, reachable by fetch from our page's origin
// only) on `web_context` and answers its requests for `view`. `route` must
// outlive the context.
void register_ipc_scheme(WebKitWebContext* web_context, WebKitWebView* view, InvokeRoute& route);

}  // namespace gearloom
