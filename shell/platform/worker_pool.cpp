// A growing pool of blocking workers.
#include "shell/platform/worker_pool.h"

namespace gearloom {

WorkerPool::WorkerPool(std::size_t max_workers)
    : max_workers_(max_workers == 0 ? 1 : max_workers) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void WorkerPool::submit(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    queue_.push_back(std::move(task));
    if (idle_ < queue_.size() && workers_.size() < max_workers_) {
      workers_.emplace_back([this] { work(); });
    }
  }
  wake_.notify_one();
}

void WorkerPool::work() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    ++idle_;
    wake_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // stopping, and nothing left to finish
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    hold.unlock();
    task();
    hold.lock();
  }
}

}  // namespace gearloom
