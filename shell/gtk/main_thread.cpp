// Hands tasks to the GTK main thread from any thread.
//
// An idle source attached to the default context is used rather than
// g_main_context_invoke_full: that call runs the task at once, on the calling
// thread, whenever the calling thread can own the default context (the main
// thread inside a callback, or a worker while the main thread is between loop
// iterations), which would run GTK code off the main thread or answer
// re-entrantly.
#include "shell/gtk/main_thread.h"

#include <glib.h>

namespace gearloom {
namespace {

gboolean run_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

void queue_at(gint priority, std::function<void()> task) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, priority);
  g_source_set_callback(source, run_task, new std::function<void()>(std::move(task)), delete_task);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

}  // namespace

void queue_on_main_thread(std::function<void()> task) {
  queue_at(G_PRIORITY_DEFAULT, std::move(task));
}

void queue_on_main_thread_when_idle(std::function<void()> task) {
  queue_at(G_PRIORITY_DEFAULT_IDLE, std::move(task));
}

}  // namespace gearloom
