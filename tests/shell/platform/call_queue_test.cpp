// The ordered call queue: calls run one at a time in push order, pushing
// never waits, and waiting for it is bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>

#include "shell/platform/call_queue.h"

namespace gearloom {
namespace {

using namespace std::chrono_literals;

TEST(CallQueue, RunsCallsInOrderAndWaitsOnlyAsLongAsAsked) {
  std::string order;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  {
    CallQueue queue;
    // The first call holds the queue until the check lets it go: the pushes
    // after it return while it still runs, or the check never goes on.
    for (char c : std::string("abcde")) {
      queue.push([&, c] {
        if (running.fetch_add(1) != 0) overlapped = true;
        if (c == 'a') released.wait();
        order.push_back(c);
        running.fetch_sub(1);
      });
    }
    EXPECT_FALSE(queue.wait_idle(50ms));  // 'a' is held: the wait ends at its limit
    release.set_value();
    EXPECT_TRUE(queue.wait_idle(24h));
    EXPECT_EQ(order, "abcde");
    queue.push([&] { order.push_back('f'); });
  }  // the destructor runs what is queued
  EXPECT_EQ(order, "abcdef");
  EXPECT_FALSE(overlapped);
}

}  // namespace
}  // namespace gearloom
