// Saving a session record.
#include "shell/files/session_save.h"

#include <chrono>
#include <filesystem>
#include <string>

#include "shell/command/command_args.h"
#include "shell/files/file_lock.h"
#include "shell/files/file_write.h"
#include "shell/platform/utc_time.h"

namespace gearloom {

namespace {

// How long a save waits for another program's save.
constexpr std::chrono::milliseconds kLockWait{10'000};

std::string session_file_name(const std::string& utc) {
  std::string name = "session-";
  for (char c : utc) {
    if (c != ':') name.push_back(c);
  }
  return name + ".json";
}

bool is_session_stem(std::string_view stem) { return stem.starts_with("session-"); }

}  // namespace

CommandReply command_save_session(AppHandle& app, Json args) {
  Result<std::string> json = read_command_text(args, "save_session", "json");
  if (!json) return CommandReply::fail(json.error());

  Result<std::filesystem::path> folder = app.platform.application_data_folder();
  if (!folder) return CommandReply::fail(folder.error());
  const std::filesystem::path sessions = folder.value() / "sessions";
  if (Status failed = make_private_folders(sessions)) return CommandReply::fail(*failed);
  const FileLock lock = lock_file(lock_file_name(sessions), kLockWait);
  if (!lock.held()) return CommandReply::fail(lock.failure);
  remove_temporaries(sessions, ".json", is_session_stem);

  // Two records saved within one second share the time stamp: the later one
  // becomes "...Z-2.json" (then -3, ...), never replacing the earlier.
  Result<std::filesystem::path> written =
      write_new_file(sessions / session_file_name(format_utc_now(app)), json.value());
  if (!written) return CommandReply::fail(written.error());
  return CommandReply::of(Json(written.value().string()));
}

}  // namespace gearloom
