// The synchronous commands.
#include "shell/sync_commands.h"

#include <mutex>
#include <string>
#include <system_error>

#include "engine/core/fmt.h"
#include "shell/auth_state.h"
#include "shell/command_args.h"
#include "shell/commands.h"
#include "shell/file_write.h"
#include "shell/garage_file.h"
#include "shell/refresh_token.h"
#include "shell/session_change.h"

namespace gearloom {

namespace {

// Turns each command into a few calls on the shared states or the desktop, followed by one reply:
// null, a value or a failure text. Where a step can fail, its failure is the reply and the later
// steps do not run. Saved sessions are named after the UTC time with its colons dropped, so
// "2024-05-01T10:20:30Z" gives "session-2024-05-01T102030Z.json".
std::string session_file_name(const std::string& utc) {
  std::string name = "session-";
  for (char c : utc) {
    if (c != ':') name.push_back(c);
  }
  return name + ".json";
}

}  // namespace

void command_sign_out(AppHandle& app, Json, Respond respond) {
  end_session(app.states.get<Auth>(), app.platform);
  respond(CommandReply::null());
}

void command_sign_in_cancel(AppHandle& app, Json, Respond respond) {
  Social& social = app.states.get<Social>();
  social.cancel->store(true);
  cancel_sign_ins(app.states.get<Auth>());  // an e-mail sign-in under way drops its pair
  {
    // Held only for the reset and released before the reply, so a responder that takes the same
    // lock does not deadlock.
    std::lock_guard<std::mutex> hold(social.lock);
    social.pending.reset();
  }
  respond(CommandReply::null());
}

void command_clipboard_read(AppHandle& app, Json, Respond respond) {
  // The responder moves into the callback because the clipboard may deliver after this function
  // has returned.
  app.platform.read_clipboard([respond = std::move(respond)](Result<std::string> text) {
    if (!text) {
      respond(CommandReply::fail(
          fill("Couldn't read text from the clipboard ({}). In WRT click the table, press Ctrl+A "
               "then Ctrl+C, and try again.",
               {text.error()})));
      return;
    }
    respond(CommandReply::of(Json(std::move(text).value())));
  });
}

void command_clipboard_write(AppHandle& app, Json args, Respond respond) {
  Result<std::string> text = read_command_text(args, "clipboard_write", "text");
  if (!text) return respond(CommandReply::fail(text.error()));
  Status written = app.platform.write_clipboard(text.value());
  // A Status holds text when the call failed, so a set value is the failure here, the reverse of
  // the Result test above.
  if (written) return respond(CommandReply::fail(*written));
  respond(CommandReply::null());
}

void command_save_session(AppHandle& app, Json args, Respond respond) {
  Result<std::string> json = read_command_text(args, "save_session", "json");
  if (!json) return respond(CommandReply::fail(json.error()));

  Result<std::filesystem::path> folder = app.platform.application_data_folder();
  if (!folder) return respond(CommandReply::fail(folder.error()));
  std::filesystem::path sessions = folder.value() / "sessions";
  std::error_code error;
  // Creates missing parents too, as the data folder may not exist yet. A folder that is already
  // there is no error, and the error_code form reports file-system failures without throwing.
  std::filesystem::create_directories(sessions, error);
  if (error) return respond(CommandReply::fail(error.message() + ": " + sessions.string()));

  // Two records saved within one second share the time stamp: the later one
  // becomes "...Z-2.json" (then -3, ...), never replacing the earlier.
  Result<std::filesystem::path> written =
      write_new_file(sessions / session_file_name(format_utc_now(app)), json.value());
  if (!written) return respond(CommandReply::fail(written.error()));
  // Replies with the path really written, which differs from the requested one when a number was
  // added to the name.
  respond(CommandReply::of(Json(written.value().string())));
}

void command_garage_local_save(AppHandle& app, Json, Respond respond) {
  Result<std::string> saved = save_local_garage(app);
  if (!saved) return respond(CommandReply::fail(saved.error()));
  respond(CommandReply::of(Json(std::move(saved).value())));
}

void command_garage_local_load(AppHandle& app, Json, Respond respond) {
  Result<Json> loaded = load_local_garage_file(app);
  if (!loaded) return respond(CommandReply::fail(loaded.error()));
  // Already Json, so it goes out as it is, while the text from saving has to be wrapped first.
  respond(CommandReply::of(loaded.value()));
}

}  // namespace gearloom
