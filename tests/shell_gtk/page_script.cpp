// The main loop pumped from a test program, and page scripts run through it.
#include "tests/shell_gtk/page_script.h"

#include <optional>

namespace gearloom {

namespace {

using Clock = std::chrono::steady_clock;

// Does no work of its own: its timer only gives the main loop something to wake up for.
gboolean keep_ticking(gpointer) { return G_SOURCE_CONTINUE; }

struct ScriptRun {
  bool finished = false;
  std::optional<std::string> text;  // the answer, when the script answered a string
  std::string error;
};

void finish_script(GObject* view, GAsyncResult* result, gpointer data) {
  auto* run = static_cast<ScriptRun*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  // A null value means the call failed, for instance because the script threw; GLib's message then
  // becomes the text after "failed: ".
  if (value == nullptr) {
    run->error = error != nullptr ? error->message : "no value";
    g_clear_error(&error);
  } else {
    if (jsc_value_is_string(value)) {
      char* text = jsc_value_to_string(value);
      run->text = text;
      g_free(text);
    } else {
      // A script that returns 42 or an object ends here, so figures have to be returned as JSON
      // text.
      run->error = "the script did not answer a string";
    }
    g_object_unref(value);
  }
  run->finished = true;
}

}  // namespace

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  // The iteration below blocks until some source is ready; without this 20 ms tick an idle loop
  // could sleep past the deadline.
  const guint tick = g_timeout_add(20, keep_ticking, nullptr);
  const auto deadline = Clock::now() + limit;
  bool held = done();
  while (!held && Clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    // Asked again after each iteration, so a condition met during the last one counts even if the
    // deadline has just passed.
    held = done();
  }
  g_source_remove(tick);
  return held;
}

void pump_for(std::chrono::milliseconds span) {
  const auto until = Clock::now() + span;
  // The extra second lets the condition end the wait before the limit does.
  pump_until([until] { return Clock::now() >= until; }, span + std::chrono::seconds(1));
}

Result<std::string> run_page_script(WebKitWebView* view, const char* body, GVariant* arguments,
                                    std::chrono::milliseconds limit) {
  // The run lives on the heap: a script that outlives the wait still
  // finishes into it.
  auto* run = new ScriptRun();
  webkit_web_view_call_async_javascript_function(view, body, -1, arguments, nullptr, nullptr,
                                                 nullptr, finish_script, run);
  if (!pump_until([run] { return run->finished; }, limit)) return make_error("did not answer");
  Result<std::string> answer =
      run->text ? Result<std::string>(*run->text) : make_error("failed: " + run->error);
  // Reached only once finish_script has run, so no callback still holds the pointer.
  delete run;
  return answer;
}

}  // namespace gearloom
