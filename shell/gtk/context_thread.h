// Builds the application context, and decodes the window icon into it, on a
// thread of its own with an 8 MiB stack.
#pragma once

#include <cstddef>

#include "shell/context/app_context.h"

namespace gearloom {

// The thread's stack size: 8 MiB.
inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// Fills `context` and answers 0, or prints why it could not to stderr and
// answers the exit status: 1 when the thread cannot be created, 101 when
// building failed.
int build_context_on_own_thread(AppContext& context);

}  // namespace gearloom
