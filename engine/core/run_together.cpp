#include "engine/core/run_together.h"

#include <system_error>
#include <thread>

namespace gearloom {
namespace {

// Joins the helpers however the calling thread's part ends.
class Helpers {
 public:
  explicit Helpers(std::size_t most) { threads_.reserve(most); }
  ~Helpers() {
    for (std::thread& thread : threads_) thread.join();
  }
  Helpers(const Helpers&) = delete;
  Helpers& operator=(const Helpers&) = delete;

  // False when the system gives no thread for `task`.
  bool start(const std::function<void()>& task) {
    try {
      threads_.emplace_back(task);
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

 private:
  std::vector<std::thread> threads_;
};

}  // namespace

void run_together(const std::vector<std::function<void()>>& tasks) {
  if (tasks.empty()) return;
  std::vector<const std::function<void()>*> left_over;
  Helpers helpers(tasks.size() - 1);
  for (std::size_t i = 1; i < tasks.size(); ++i) {
    if (!helpers.start(tasks[i])) left_over.push_back(&tasks[i]);
  }
  tasks.front()();
  for (const std::function<void()>* task : left_over) (*task)();
}

}  // namespace gearloom
