// The native window "main": a GtkWindow holding the web view, sized and
// decorated from the application context's window record.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "engine/core/result.h"
#include "shell/context/app_context.h"

namespace gearloom {

// The record of the window "main", or the description of its absence.
Result<const WindowRecord*> find_main_window_record(const AppContext& context);

// A new top-level window around `view`, shaped by `record`, with the
// context's icon when there is one. Closing it ends the main loop. It is not
// shown yet.
GtkWindow* create_main_window(const WindowRecord& record, const std::optional<WindowIcon>& icon,
                              WebKitWebView* view);

// Shows the window as the record asks (visible, focused).
void show_main_window(GtkWindow* window, const WindowRecord& record);

}  // namespace gearloom
