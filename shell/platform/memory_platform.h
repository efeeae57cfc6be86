// An in-memory desktop for the test host and the tests: a clipboard that a
// test can fill, empty or make fail; a credential store in a map; a browser
// that records what it was asked to open and hands it to a test's opener; a data folder given by
// the caller; a clock that can be pinned; and a main-thread task queue that the owner drains. Test
// tooling: never part of the program.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "shell/platform/platform.h"

namespace gearloom {

class MemoryPlatform : public Platform {
 public:
  explicit MemoryPlatform(std::filesystem::path data_folder);

  void read_clipboard(std::function<void(Result<std::string>)> done) override;
  Status write_clipboard(std::string_view text) override;
  Result<std::filesystem::path> application_data_folder() override;
  void store_credential(std::string_view service, std::string_view account,
                        std::string_view secret) override;
  void remove_credential(std::string_view service, std::string_view account) override;
  Status open_in_browser(std::string_view https_url) override;
  std::chrono::system_clock::time_point now() override;
  void post_to_main(std::function<void()> task) override;
  std::optional<Json> query_window(std::string_view command) override;

  // Test controls.
  void set_clipboard_text(std::string text);
  void empty_clipboard();
  void fail_clipboard(std::string reason);
  std::optional<std::string> clipboard_text() const;
  std::map<std::pair<std::string, std::string>, std::string> credentials() const;
  int credential_removals() const;
  std::vector<std::string> opened_urls() const;
  // Called on the main thread with each address the browser opens; its
  // answer is the browser's (a test plays the browser in it).
  using BrowserOpener = std::function<Status(const std::string& url)>;
  void set_browser_opener(BrowserOpener opener);
  void pin_clock(std::chrono::system_clock::time_point at);
  // The clock runs this far ahead of the system's (behind when negative),
  // pinned or not.
  void offset_clock(std::chrono::system_clock::duration by);
  void fail_data_folder(std::string reason);

  // Runs the next main-thread task, waiting for one; false once `stop` was
  // called and the queue is empty.
  bool run_next_task();
  // Runs every task queued now; whether there was any.
  bool run_queued_tasks();
  void stop();

 private:
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopped_ = false;

  std::optional<std::string> clipboard_;
  std::optional<std::string> clipboard_failure_;
  std::map<std::pair<std::string, std::string>, std::string> credentials_;
  int credential_removals_ = 0;
  std::vector<std::string> opened_;
  BrowserOpener opener_;
  std::optional<std::chrono::system_clock::time_point> pinned_;
  std::chrono::system_clock::duration offset_{};
  std::filesystem::path data_folder_;
  std::optional<std::string> data_folder_failure_;
};

}  // namespace gearloom
