// The worker pool.
#include <gtest/gtest.h>

#include <atomic>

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

}  // namespace
}  // namespace gearloom
