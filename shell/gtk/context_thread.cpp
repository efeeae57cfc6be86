// Builds the application context on a thread of its own with an 8 MiB stack.
#include "shell/gtk/context_thread.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "shell/gtk/window_icon.h"

namespace gearloom {
namespace {

struct ContextBuild {
  AppContext context;
  bool failed = false;
};

// Nothing thrown while building may leave the thread.
void* build_context(void* data) {
  auto* build = static_cast<ContextBuild*>(data);
  try {
    build->context = build_app_context(embedded_assets());
    build->context.icon = decode_window_icon();
  } catch (...) {
    build->failed = true;
  }
  return nullptr;
}

int report_thread_failure(int code) {
  const std::string message =
      std::string("unable to create thread with 8MiB stack: ") + std::strerror(code) + "\n";
  std::fputs(message.c_str(), stderr);
  return 1;
}

// Creates the thread and joins it; the pthread error code, or 0.
int run_on_own_thread(ContextBuild& build) {
  pthread_attr_t attributes;
  int code = pthread_attr_init(&attributes);
  if (code != 0) return code;
  code = pthread_attr_setstacksize(&attributes, kContextThreadStack);
  pthread_t thread;
  if (code == 0) code = pthread_create(&thread, &attributes, build_context, &build);
  pthread_attr_destroy(&attributes);
  if (code != 0) return code;
  return pthread_join(thread, nullptr);
}

}  // namespace

int build_context_on_own_thread(AppContext& context) {
  ContextBuild build;
  const int code = run_on_own_thread(build);
  if (code != 0) return report_thread_failure(code);
  if (build.failed) {
    std::fputs("Gearloom: the application context failed during creation\n", stderr);
    return 101;
  }
  context = std::move(build.context);
  return 0;
}

}  // namespace gearloom
