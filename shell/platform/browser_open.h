// Opening an address in the rider's browser from a worker: only addresses
// that begin with "https://" (exactly, lower case); the desktop opens it on
// the main thread with its default handler and the worker waits for that
// answer, not for the browser.
#pragma once

#include <string_view>

#include "shell/platform/platform.h"

namespace gearloom {

inline constexpr const char* kNotHttps = "refused: not an https URL";
inline constexpr const char* kBrowserFailed = "Couldn't open your web browser.";

// Nothing, kNotHttps (nothing is opened), or kBrowserFailed for any failure
// of the desktop (its own text is not shown). Never call it on the main
// thread: it waits for a main-thread task.
Status open_in_browser(Platform& platform, std::string_view url);

}  // namespace gearloom
