// Running independent pieces of work at once.
#include "engine/core/run_together.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace gearloom {
namespace {

// Every task runs once, the first on the calling thread, and all are done
// when run_together returns.
TEST(RunTogether, RunsEveryTaskOnceAndTheFirstHere) {
  for (std::size_t count : {0u, 1u, 2u, 9u}) {
    SCOPED_TRACE(count);
    std::vector<std::atomic<int>> runs(count);
    std::vector<std::thread::id> where(count);
    std::vector<std::function<void()>> tasks;
    for (std::size_t i = 0; i < count; ++i) {
      tasks.emplace_back([&, i] {
        where[i] = std::this_thread::get_id();
        ++runs[i];
      });
    }
    run_together(tasks);
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
    if (count > 0) EXPECT_EQ(where[0], std::this_thread::get_id());
  }
}

}  // namespace
}  // namespace gearloom
