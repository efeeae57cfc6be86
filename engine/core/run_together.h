// Independent pieces of work run at once, each on its own thread.
#pragma once

#include <functional>
#include <vector>

namespace gearloom {

// Runs the first task on the calling thread and every other one on a thread
// of its own, and returns once all are done. A task whose thread cannot be
// started runs on the calling thread, after the first. No task may touch
// what another writes.
void run_together(const std::vector<std::function<void()>>& tasks);

}  // namespace gearloom
