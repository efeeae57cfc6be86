// The program's start-up: checks the desktop, opens the front and runs the
// window until it closes.
#include "shell/gtk/run.h"

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "shell/gtk/dmabuf_workaround.h"
#include "shell/gtk/front.h"

namespace gearloom {
namespace {

bool has_display_variable() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

int report_no_display(const char* why) {
  std::fputs("Gearloom needs a graphical desktop: ", stderr);
  std::fputs(why, stderr);
  std::fputs("\n", stderr);
  return 1;
}

// Nothing is saved when the window closes, and a worker may still wait on a
// server or a browser: the process ends here without waiting for it. Only
// the credential calls already queued get up to 3 s, so that a sign-out
// right before the close still removes the stored token.
[[noreturn]] void end_process(Front& front) {
  front.platform.finish_credential_calls(std::chrono::seconds(3));
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace

int run(int argc, char** argv) {
  disable_dmabuf_renderer_unless_set();
  if (!has_display_variable()) {
    return report_no_display("no display was found (DISPLAY and WAYLAND_DISPLAY are not set).");
  }
  if (!gtk_init_check(&argc, &argv)) {
    return report_no_display("the display could not be opened.");
  }
  auto* front = new Front();  // lives until the process ends
  if (int status = open_front(*front)) return status;
  gtk_main();
  end_process(*front);
}

}  // namespace gearloom
