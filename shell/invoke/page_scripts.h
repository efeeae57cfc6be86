// The two scripts the shell injects into our page before the page's own
// scripts run (top frame only, our own scheme only):
// - the shell's script API: the global `__GEARLOOM_SHELL__`, whose `core`
//   part holds `invoke(cmd, args)`, which answers a promise of the command's
//   JSON value or rejects with one plain text;
// - the clipboard facility's script API: `clipboardManager.readText()` and
//   `writeText(text)` on the same global, which call the built-in clipboard
//   commands (the page is granted none of them; it uses clipboard_read and
//   clipboard_write).
// The run's invoke key lives only inside the script's closure.
#pragma once

#include <string>
#include <string_view>

#include "shell/invoke/invoke.h"

namespace gearloom {

// The script message handler the GTK front registers.
inline constexpr const char* kInvokeHandlerName = "gearloomInvoke";

// `post_function` is a JavaScript expression for a function that takes the
// invocation text (and the command's name, for its error sentences) and
// answers a promise of the reply envelope text.
std::string shell_api_script(const InvokeKey& key, std::string_view post_function);

// The post function of the real window: the WebKit message handler.
std::string webkit_post_function();

// The post function over the shell's "ipc" scheme (see ipc_request.h): a
// POST of the text, whose response body is the reply envelope. A failed
// request rejects with "Gearloom could not carry CMD to the shell: WHY" and
// is never sent again, nor by the other road.
std::string ipc_scheme_post_function();

// The window's road: the "ipc" scheme where the shell offers it, the script
// message handler otherwise.
std::string window_post_function(bool ipc_scheme_offered);

std::string clipboard_api_script();

}  // namespace gearloom
