// The desktop front of one run: the GTK platform, the managed states, the
// worker pool, the run's invoke key, the application context and the window
// "main" with its web view. The program and the window smoke test open it
// the same way.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/context/app_context.h"
#include "shell/gtk/gtk_platform.h"
#include "shell/gtk/ipc.h"
#include "shell/invoke/invoke.h"
#include "shell/platform/app.h"

namespace gearloom {

// The number of blocking workers asynchronous commands share.
inline constexpr std::size_t kBlockingWorkers = 16;

// Everything lives at a fixed address for the run; callbacks hold pointers.
struct Front {
  Front();
  Front(const Front&) = delete;
  Front& operator=(const Front&) = delete;

  GtkPlatform platform;
  ManagedStates states;
  WorkerPool pool{kBlockingWorkers};
  AppHandle app{platform, states, pool};
  InvokeKey key;
  AppContext context;
  InvokeRoute route{app, context, key};
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
};

// After gtk_init: makes the key, takes the clipboard, registers the managed
// states, builds the context, then builds, shows and loads the window.
// Answers 0, or prints why it stopped to stderr and answers the exit status.
int open_front(Front& front);

}  // namespace gearloom
