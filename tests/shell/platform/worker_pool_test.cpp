// The worker pool.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

#include "shell/platform/worker_pool.h"

namespace gearloom {
namespace {

TEST(WorkerPool, RunsEveryTaskAndFinishesQueuedWorkOnDestruction) {
  std::atomic<int> done{0};
  {
    WorkerPool pool(3);
    for (int i = 0; i < 200; ++i) pool.submit([&] { done.fetch_add(1); });
  }
  EXPECT_EQ(done.load(), 200);
}

// A command's task holds a copy of the application handle, and with it the
// network pool: when the program's own handle has gone first, the pool ends
// on one of its own workers as the task lets go of it.
TEST(WorkerPool, APoolWhoseLastHolderIsItsOwnTaskEndsCleanly) {
  struct LastHolder {
    std::shared_ptr<WorkerPool> pool;
    std::promise<void> gone;
    ~LastHolder() {
      pool.reset();
      gone.set_value();
    }
  };
  for (int round = 0; round < 20; ++round) {
    auto holder = std::make_shared<LastHolder>();
    holder->pool = std::make_shared<WorkerPool>(2);
    std::future<void> gone = holder->gone.get_future();
    std::promise<void> go;
    std::shared_future<void> started = go.get_future().share();
    WorkerPool& pool = *holder->pool;
    pool.submit([holder, started]() mutable {
      started.wait();
      holder.reset();
    });
    holder.reset();
    go.set_value();
    gone.wait();
  }
}

}  // namespace
}  // namespace gearloom
