// The script message road of the real window: the handler that hands an
// invocation from the page to the command core and returns the reply
// envelope to the page's promise. The window's page sends over the "ipc"
// scheme instead (ipc_scheme.h); this road serves a view that does not
// offer the scheme.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/context/app_context.h"
#include "shell/invoke/invoke.h"
#include "shell/platform/app.h"

namespace gearloom {

// What an invocation needs; it must outlive the web view.
struct InvokeRoute {
  AppHandle& app;
  const AppContext& context;
  const InvokeKey& key;
};

// Registers the handler kInvokeHandlerName (with reply) on `manager` and
// answers its messages for `view`.
void connect_invoke_handler(WebKitUserContentManager* manager, WebKitWebView* view,
                            InvokeRoute& route);

}  // namespace gearloom
