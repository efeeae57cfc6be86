// The ordered call queue: calls run one at a time in push order, pushing
// never waits, and waiting for it is bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "shell/platform/call_queue.h"

namespace gearloom {
namespace {

using namespace std::chrono_literals;

TEST(CallQueue, RunsCallsInOrderAndWaitsOnlyAsLongAsAsked) {
  std::string order;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  {
    CallQueue queue;
    auto started = std::chrono::steady_clock::now();
    for (char c : std::string("abcde")) {
      queue.push([&, c] {
        if (running.fetch_add(1) != 0) overlapped = true;
        std::this_thread::sleep_for(c == 'a' ? 300ms : 1ms);
        order.push_back(c);
        running.fetch_sub(1);
      });
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 100ms);  // pushing never waits
    EXPECT_FALSE(queue.wait_idle(50ms));
    EXPECT_TRUE(queue.wait_idle(5s));
    EXPECT_EQ(order, "abcde");
    queue.push([&] { order.push_back('f'); });
  }  // the destructor runs what is queued
  EXPECT_EQ(order, "abcdef");
  EXPECT_FALSE(overlapped);
}

}  // namespace
}  // namespace gearloom
