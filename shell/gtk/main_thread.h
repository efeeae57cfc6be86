// Hands tasks to the GTK main thread from any thread.
#pragma once

#include <functional>

namespace gearloom {

// Queues `task` on the default main context; it runs on the main thread at a
// later loop iteration, never inside this call. Safe from any thread.
void queue_on_main_thread(std::function<void()> task);

// The same, at idle priority: the task waits for the main loop's pending
// input and redraws. Tasks queued this way run in the order queued.
void queue_on_main_thread_when_idle(std::function<void()> task);

}  // namespace gearloom
