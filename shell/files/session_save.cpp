// Saving a session record.
#include "shell/files/session_save.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "shell/command/command_args.h"
#include "shell/files/file_write.h"
#include "shell/platform/utc_time.h"

namespace gearloom {

namespace {

std::string session_file_name(const std::string& utc) {
  std::string name = "session-";
  for (char c : utc) {
    if (c != ':') name.push_back(c);
  }
  return name + ".json";
}

}  // namespace

void command_save_session(AppHandle& app, Json args, Respond respond) {
  Result<std::string> json = read_command_text(args, "save_session", "json");
  if (!json) return respond(CommandReply::fail(json.error()));

  Result<std::filesystem::path> folder = app.platform.application_data_folder();
  if (!folder) return respond(CommandReply::fail(folder.error()));
  std::filesystem::path sessions = folder.value() / "sessions";
  std::error_code error;
  std::filesystem::create_directories(sessions, error);
  if (error) return respond(CommandReply::fail(error.message() + ": " + sessions.string()));

  // Two records saved within one second share the time stamp: the later one
  // becomes "...Z-2.json" (then -3, ...), never replacing the earlier.
  Result<std::filesystem::path> written =
      write_new_file(sessions / session_file_name(format_utc_now(app)), json.value());
  if (!written) return respond(CommandReply::fail(written.error()));
  respond(CommandReply::of(Json(written.value().string())));
}

}  // namespace gearloom
