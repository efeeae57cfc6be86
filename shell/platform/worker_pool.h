// The pool of blocking workers that asynchronous commands hand their work to.
// Threads are started as work arrives, up to a fixed number; a task that
// waits (a lock, a server, a browser) holds one worker and nothing else.
// The destructor finishes the queued work and joins every worker.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace gearloom {

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t max_workers);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> task);

 private:
  void work();

  std::size_t max_workers_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace gearloom
