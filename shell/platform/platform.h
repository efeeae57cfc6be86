// What the command core needs of the desktop around it. The GTK front
// implements it for the real window; the test host implements it in memory.
// Every member is called on the main thread except where it says otherwise.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/json.h"
#include "engine/core/result.h"

namespace gearloom {

// The description of a failure, or nothing when the call worked.
using Status = std::optional<std::string>;

class Platform {
 public:
  virtual ~Platform() = default;

  // Reads plain text from the clipboard and calls `done` on the main thread,
  // at once or later, with the text or the clipboard's description of why it
  // could not ("the clipboard is empty", "the clipboard holds no text").
  virtual void read_clipboard(std::function<void(Result<std::string>)> done) = 0;

  // Puts `text` on the clipboard as plain text.
  virtual Status write_clipboard(std::string_view text) = 0;

  // The per-user application data folder, already joined with the
  // application identifier; it may not exist yet. Callable from any thread.
  virtual Result<std::filesystem::path> application_data_folder() = 0;

  // The credential store entry (service, account). Storing and removing
  // report nothing: failures are dropped. Callable from any thread; neither
  // blocks the caller for long.
  virtual void store_credential(std::string_view service, std::string_view account,
                                std::string_view secret) = 0;
  virtual void remove_credential(std::string_view service, std::string_view account) = 0;

  // Opens an https address in the system browser; anything else is refused.
  virtual Status open_in_browser(std::string_view https_url) = 0;

  // The system clock. Callable from any thread.
  virtual std::chrono::system_clock::time_point now() = 0;

  // Runs `task` on the main thread soon. Callable from any thread.
  virtual void post_to_main(std::function<void()> task) = 0;

  // Answers a query of the built-in window group ("inner_size", "title",
  // "is_maximized", ...) for the window "main", or "internal_toggle_maximize";
  // none when this desktop has no such query.
  virtual std::optional<Json> query_window(std::string_view command) = 0;
};

}  // namespace gearloom
