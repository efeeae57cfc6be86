// The web view of the window "main": its profile, its settings, the
// app-local scheme, the shell's injected scripts and the command channel.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/context/app_context.h"
#include "shell/gtk/ipc.h"

namespace gearloom {

// A new web view (floating reference) set up for `record`, not yet loading.
// `route` (and the context inside it) must outlive the view.
WebKitWebView* create_web_view(const WindowRecord& record, InvokeRoute& route);

// Starts loading the record's page, kPageOrigin + "/" + page.
void load_own_page(WebKitWebView* view, const WindowRecord& record);

}  // namespace gearloom
