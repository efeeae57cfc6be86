// Driving the real window's page from a test program: the GTK main loop run
// until something holds, and scripts run in the page's main world.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <string>

#include "engine/core/result.h"

namespace gearloom {

// Runs the main loop until `done` holds; false when `limit` passed first.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Runs the main loop for `span`.
void pump_for(std::chrono::milliseconds span);

// Runs `body` as an async function in the page's main world with the named
// arguments (a GVariant dictionary, or null) and answers the string it
// returns, or why there is none ("did not answer", "failed: ...").
Result<std::string> run_page_script(WebKitWebView* view, const char* body, GVariant* arguments,
                                    std::chrono::milliseconds limit);

}  // namespace gearloom
