// Hands tasks to the GTK main thread from any thread.
#pragma once

#include <functional>

namespace gearloom {

// Queues `task` on the default main context; it runs on the main thread at a
// later loop iteration, never inside this call. Safe from any thread.
void queue_on_main_thread(std::function<void()> task);

}  // namespace gearloom
