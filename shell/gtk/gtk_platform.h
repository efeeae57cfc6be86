// The desktop around the command core on GTK: the clipboard, the user's
// folders, the Secret Service (an ordered queue of bounded calls), the system browser, the main
// loop and the window "main".
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "shell/platform/call_queue.h"
#include "shell/platform/platform.h"

namespace gearloom {

class GtkPlatform final : public Platform {
 public:
  // `identifier` names the application data folder.
  explicit GtkPlatform(std::string identifier);

  // Takes hold of the system clipboard (after gtk_init); the description of
  // the failure when there is none.
  Status attach_clipboard();

  // The window the window queries answer for; forgotten when it is destroyed.
  void set_window(GtkWindow* window);

  // Waits, at most `limit`, for the credential calls queued so far (the
  // process end waits up to 3 s, so that a sign-out's removal lands).
  bool finish_credential_calls(std::chrono::milliseconds limit);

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

 private:
  const std::string identifier_;
  GtkClipboard* clipboard_ = nullptr;
  GtkWindow* window_ = nullptr;
  // The Secret Service calls, one at a time, in the order the session
  // changed; the window thread only queues them.
  CallQueue credential_calls_;
};

}  // namespace gearloom
