// Time stamps in UTC, as records, requests and kept file names carry them.
#pragma once

#include <chrono>
#include <string>

#include "shell/platform/app.h"

namespace gearloom {

// The current UTC time as YYYY-MM-DDTHH:MM:SSZ, whole seconds; a time
// before 1970 counts as 1970-01-01T00:00:00Z.
std::string format_utc(std::chrono::system_clock::time_point now);
std::string format_utc_now(AppHandle& app);

}  // namespace gearloom
