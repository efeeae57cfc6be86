// An ordered queue of calls run one at a time on a thread of its own, in
// the order they were pushed. Pushing never waits. The owner can wait, for
// a bounded time, until everything pushed so far has run (the process end
// does, so that a sign-out's removal is not lost). The destructor runs what
// is queued and joins the thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace gearloom {

class CallQueue {
 public:
  CallQueue();
  ~CallQueue();
  CallQueue(const CallQueue&) = delete;
  CallQueue& operator=(const CallQueue&) = delete;

  // Callable from any thread.
  void push(std::function<void()> call);

  // Waits until every call pushed so far has finished, at most `limit`;
  // whether they all did.
  bool wait_idle(std::chrono::milliseconds limit);

 private:
  void work();

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> calls_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace gearloom
