// The in-memory desktop.
#include "shell/platform/memory_platform.h"

namespace gearloom {

// Keeps a whole desktop in plain members behind one mutex, so that test controls and the code
// under test may run on different threads. Clipboard callbacks, the browser opener and queued
// tasks are called with the mutex released, because they may call back into this object and the
// mutex is not recursive. Work posted for the main thread waits in a queue until its owner runs
// it, singly or as a batch. Stopping only wakes whoever waits there; tasks still queued are handed
// out first.
MemoryPlatform::MemoryPlatform(std::filesystem::path data_folder)
    : data_folder_(std::move(data_folder)) {}

void MemoryPlatform::read_clipboard(std::function<void(Result<std::string>)> done) {
  std::unique_lock<std::mutex> hold(lock_);
  // A set failure wins over any text held. The reason is copied under the lock, since a test may
  // change it once the lock is released.
  if (clipboard_failure_) {
    std::string reason = *clipboard_failure_;
    hold.unlock();
    return done(make_error(reason));
  }
  if (!clipboard_) {
    hold.unlock();
    return done(make_error("the clipboard holds no text"));
  }
  std::string text = *clipboard_;
  hold.unlock();
  done(std::move(text));
}

Status MemoryPlatform::write_clipboard(std::string_view text) {
  std::lock_guard<std::mutex> hold(lock_);
  // On a set failure the earlier text stays as it was.
  if (clipboard_failure_) return *clipboard_failure_;
  clipboard_ = std::string(text);
  return std::nullopt;
}

Result<std::filesystem::path> MemoryPlatform::application_data_folder() {
  std::lock_guard<std::mutex> hold(lock_);
  if (data_folder_failure_) return make_error(*data_folder_failure_);
  return data_folder_;
}

void MemoryPlatform::store_credential(std::string_view service, std::string_view account,
                                      std::string_view secret) {
  std::lock_guard<std::mutex> hold(lock_);
  credentials_[{std::string(service), std::string(account)}] = std::string(secret);
}

void MemoryPlatform::remove_credential(std::string_view service, std::string_view account) {
  std::lock_guard<std::mutex> hold(lock_);
  credentials_.erase({std::string(service), std::string(account)});
  // Counts calls, not entries: removing a pair that was never stored still adds one.
  ++credential_removals_;
}

Status MemoryPlatform::open_in_browser(std::string_view https_url) {
  if (!https_url.starts_with("https://")) return std::string("Only https addresses are opened");
  BrowserOpener opener;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Recorded before the opener runs, so an address stays listed even when the opener answers
    // with a failure; a refused one never gets here.
    opened_.emplace_back(https_url);
    opener = opener_;
  }
  // Without an opener the call counts as having worked.
  return opener ? opener(std::string(https_url)) : std::nullopt;
}

void MemoryPlatform::set_browser_opener(BrowserOpener opener) {
  std::lock_guard<std::mutex> hold(lock_);
  opener_ = std::move(opener);
}

std::chrono::system_clock::time_point MemoryPlatform::now() {
  std::lock_guard<std::mutex> hold(lock_);
  // The offset applies to either base: pinned at 12:00 with an offset of five minutes, the clock
  // reads 12:05.
  return (pinned_ ? *pinned_ : std::chrono::system_clock::now()) + offset_;
}

void MemoryPlatform::offset_clock(std::chrono::system_clock::duration by) {
  std::lock_guard<std::mutex> hold(lock_);
  // Replaces the earlier offset and does not add to it.
  offset_ = by;
}

void MemoryPlatform::post_to_main(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

std::optional<Json> MemoryPlatform::query_window(std::string_view command) {
  if (command == "inner_size" || command == "outer_size") {
    return Json{{"height", 900}, {"width", 1440}};
  }
  if (command == "title") return Json("Corvantis Gearloom");
  if (command == "scale_factor") return Json(1.0);
  if (command == "is_maximized" || command == "is_fullscreen" || command == "is_minimized") {
    return Json(false);
  }
  return std::nullopt;
}

void MemoryPlatform::set_clipboard_text(std::string text) {
  std::lock_guard<std::mutex> hold(lock_);
  clipboard_ = std::move(text);
  clipboard_failure_.reset();
}

void MemoryPlatform::empty_clipboard() {
  std::lock_guard<std::mutex> hold(lock_);
  clipboard_.reset();
  clipboard_failure_.reset();
}

void MemoryPlatform::fail_clipboard(std::string reason) {
  std::lock_guard<std::mutex> hold(lock_);
  // The text is kept, so clipboard_text still returns it while reads and writes fail.
  clipboard_failure_ = std::move(reason);
}

std::optional<std::string> MemoryPlatform::clipboard_text() const {
  std::lock_guard<std::mutex> hold(lock_);
  return clipboard_;
}

std::map<std::pair<std::string, std::string>, std::string> MemoryPlatform::credentials() const {
  std::lock_guard<std::mutex> hold(lock_);
  return credentials_;
}

int MemoryPlatform::credential_removals() const {
  std::lock_guard<std::mutex> hold(lock_);
  return credential_removals_;
}

std::vector<std::string> MemoryPlatform::opened_urls() const {
  std::lock_guard<std::mutex> hold(lock_);
  return opened_;
}

void MemoryPlatform::pin_clock(std::chrono::system_clock::time_point at) {
  std::lock_guard<std::mutex> hold(lock_);
  pinned_ = at;
}

void MemoryPlatform::fail_data_folder(std::string reason) {
  std::lock_guard<std::mutex> hold(lock_);
  data_folder_failure_ = std::move(reason);
}

bool MemoryPlatform::run_next_task() {
  std::unique_lock<std::mutex> hold(lock_);
  wake_.wait(hold, [this] { return stopped_ || !tasks_.empty(); });
  // An empty queue after the wait means stopped. With two tasks queued at the stop, two more calls
  // return true and the third returns false.
  if (tasks_.empty()) return false;
  std::function<void()> task = std::move(tasks_.front());
  tasks_.pop_front();
  hold.unlock();
  task();
  return true;
}

bool MemoryPlatform::run_queued_tasks() {
  std::deque<std::function<void()>> now;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Takes the whole queue at once: a task posted by one of these lands in the emptied queue and
    // waits for a later call, so a task that posts itself again cannot keep this loop going.
    now.swap(tasks_);
  }
  for (auto& task : now) task();
  return !now.empty();
}

void MemoryPlatform::stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopped_ = true;
  }
  wake_.notify_all();
}

}  // namespace gearloom
