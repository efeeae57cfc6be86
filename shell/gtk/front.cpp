// Opens the desktop front of one run, in the order start-up requires.
#include "shell/gtk/front.h"

#include <cstdio>
#include <string>

#include "shell/gtk/context_thread.h"
#include "shell/gtk/web_view.h"
#include "shell/gtk/window.h"
#include "shell/invoke/app_states.h"

namespace gearloom {
namespace {

int report_run_failure(const std::string& description) {
  const std::string message = "error while running Gearloom: " + description + "\n";
  std::fputs(message.c_str(), stderr);
  return 1;
}

// Builds the window "main" around a new web view and starts loading the page.
Status open_main_window(Front& front) {
  Result<const WindowRecord*> record = find_main_window_record(front.context);
  if (!record) return record.error();
  front.view = create_web_view(*record.value(), front.route);
  front.window = create_main_window(*record.value(), front.context.icon, front.view);
  front.platform.set_window(front.window);
  show_main_window(front.window, *record.value());
  load_own_page(front.view, *record.value());
  return std::nullopt;
}

}  // namespace

Front::Front() : platform(kAppIdentifier) {}

int open_front(Front& front) {
  front.key = make_invoke_key();
  if (Status failure = front.platform.attach_clipboard()) return report_run_failure(*failure);
  register_managed_states(front.states);
  // Invocations reach handle_invocation through `front.route` once the web
  // view exists.
  if (int status = build_context_on_own_thread(front.context)) return status;
  if (Status failure = open_main_window(front)) return report_run_failure(*failure);
  return 0;
}

}  // namespace gearloom
