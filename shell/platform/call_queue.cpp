// The ordered call queue.
#include "shell/platform/call_queue.h"

namespace gearloom {

CallQueue::CallQueue() : worker_([this] { work(); }) {}

CallQueue::~CallQueue() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

void CallQueue::push(std::function<void()> call) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(std::move(call));
  }
  changed_.notify_all();
}

bool CallQueue::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, limit, [this] { return calls_.empty() && !busy_; });
}

void CallQueue::work() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    changed_.wait(hold, [this] { return stopping_ || !calls_.empty(); });
    if (calls_.empty()) return;  // stopping, and nothing left to run
    std::function<void()> call = std::move(calls_.front());
    calls_.pop_front();
    busy_ = true;
    hold.unlock();
    call();
    call = nullptr;  // whatever the call held goes before it counts as done
    hold.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace gearloom
