// The desktop around the command core on GTK.
#include "shell/gtk/gtk_platform.h"

#include <string.h>

#include <utility>

#include "shell/gtk/credentials.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/user_folders.h"
#include "shell/gtk/window_queries.h"

namespace gearloom {
namespace {

using ClipboardDone = std::function<void(Result<std::string>)>;

// Runs once for each request and owns `data`, the callback that read_clipboard put on the heap. A
// null text means that no text could be had. GTK keeps ownership of `text`, so it is copied into
// the result.
void deliver_clipboard_text(GtkClipboard*, const gchar* text, gpointer data) {
  auto* done = static_cast<ClipboardDone*>(data);
  if (text == nullptr) {
    (*done)(make_error("the clipboard holds no text"));
  } else {
    (*done)(std::string(text));
  }
  delete done;
}

// Overwrites a secret's bytes before its memory is given back.
void wipe(std::string& secret) { explicit_bzero(secret.data(), secret.size()); }

}  // namespace

GtkPlatform::GtkPlatform(std::string identifier) : identifier_(std::move(identifier)) {}

Status GtkPlatform::attach_clipboard() {
  clipboard_ = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (clipboard_ == nullptr) return "the system clipboard is not available";
  return std::nullopt;
}

void GtkPlatform::set_window(GtkWindow* window) {
  // The weak pointer makes GObject set window_ to null when the window is destroyed. The old
  // registration must go first, or the end of the former window would clear the pointer to the new
  // one.
  if (window_ != nullptr) g_object_remove_weak_pointer(G_OBJECT(window_), (gpointer*)&window_);
  window_ = window;
  if (window_ != nullptr) g_object_add_weak_pointer(G_OBJECT(window_), (gpointer*)&window_);
}

void GtkPlatform::read_clipboard(std::function<void(Result<std::string>)> done) {
  if (clipboard_ == nullptr) {
    // Without a clipboard `done` runs before this method returns, so a caller must not hold a lock
    // that `done` takes.
    done(make_error("the clipboard holds no text"));
    return;
  }
  gtk_clipboard_request_text(clipboard_, deliver_clipboard_text,
                             new ClipboardDone(std::move(done)));
}

Status GtkPlatform::write_clipboard(std::string_view text) {
  if (clipboard_ == nullptr) return "the system clipboard is not available";
  // The length is passed because a string_view need not end in a null byte.
  gtk_clipboard_set_text(clipboard_, text.data(), static_cast<gint>(text.size()));
  // Asks the desktop's clipboard manager to keep the text after the program has ended.
  gtk_clipboard_store(clipboard_);
  return std::nullopt;
}

bool GtkPlatform::finish_credential_calls(std::chrono::milliseconds limit) {
  return credential_calls_.wait_idle(limit);
}

Result<std::filesystem::path> GtkPlatform::application_data_folder() {
  return application_data_folder_of(identifier_);
}

void GtkPlatform::store_credential(std::string_view service, std::string_view account,
                                   std::string_view secret) {
  // The task runs later on the queue, when the caller's views may be gone, so it owns copies. It
  // is mutable because wipe overwrites its copy of the secret after the call.
  credential_calls_.push([service = std::string(service), account = std::string(account),
                          secret = std::string(secret)]() mutable {
    store_secret(service, account, secret);
    wipe(secret);
  });
}

void GtkPlatform::remove_credential(std::string_view service, std::string_view account) {
  // Shares the queue with store_credential, so a store followed by a removal ends with the
  // credential removed rather than stored again by a late call.
  credential_calls_.push([service = std::string(service), account = std::string(account)] {
    remove_secret(service, account);
  });
}

Status GtkPlatform::open_in_browser(std::string_view https_url) {
  if (!https_url.starts_with("https://")) return "only https addresses are opened in the browser";
  GError* error = nullptr;
  // The string copy supplies the ending null byte. GLib's own error is dropped for a fixed
  // sentence.
  if (!g_app_info_launch_default_for_uri(std::string(https_url).c_str(), nullptr, &error)) {
    g_clear_error(&error);
    return "the system browser could not be opened";
  }
  return std::nullopt;
}

std::chrono::system_clock::time_point GtkPlatform::now() {
  return std::chrono::system_clock::now();
}

void GtkPlatform::post_to_main(std::function<void()> task) {
  queue_on_main_thread(std::move(task));
}

std::optional<Json> GtkPlatform::query_window(std::string_view command) {
  // window_ is null before set_window and after the window is destroyed, and is passed on as it
  // is.
  return answer_window_query(window_, command);
}

}  // namespace gearloom
