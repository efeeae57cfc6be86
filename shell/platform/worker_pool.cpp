// A growing pool of blocking workers.
#include "shell/platform/worker_pool.h"

#include <thread>
#include <utility>

namespace gearloom {
namespace {

// The pool a worker of this thread belonged to, once that pool has been
// destroyed by the worker's own task (its last holder went with the task).
thread_local const WorkerPool* gone_under_this_worker = nullptr;

}  // namespace

WorkerPool::WorkerPool(std::size_t max_workers)
    : max_workers_(max_workers == 0 ? 1 : max_workers) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  // A task may hold the last reference to the pool: the pool then ends on
  // one of its own workers, which cannot join itself. That worker is let
  // go instead and leaves without touching the pool again; the others
  // finish the queue, or this thread does when it was the only one.
  bool on_own_worker = false;
  for (std::thread& worker : workers_) {
    if (worker.get_id() == std::this_thread::get_id()) {
      worker.detach();
      on_own_worker = true;
    } else {
      worker.join();
    }
  }
  if (!on_own_worker) return;
  gone_under_this_worker = this;
  while (!queue_.empty()) {
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    task();
  }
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
    task = nullptr;  // what the task held goes here, perhaps the pool itself
    if (gone_under_this_worker == this) return;
    hold.lock();
  }
}

}  // namespace gearloom
