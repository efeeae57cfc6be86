// Saving and loading the local garage file.
#include "shell/garage/garage_file.h"

#include <cerrno>
#include <chrono>
#include <utility>

#include "engine/garage/local_garage.h"
#include "engine/ops/local_garage_load.h"
#include "shell/files/file_lock.h"
#include "shell/files/file_write.h"
#include "shell/garage/garage_file_read.h"
#include "shell/garage/garage_file_size.h"
#include "shell/platform/utc_time.h"
#include "shell/tuning/engine_command.h"

namespace gearloom {

namespace {

// How long a save or a load waits for another program's hold of the file.
constexpr std::chrono::milliseconds kLockWait{10'000};

// The lock a load holds while it reads the file and moves it aside. A
// folder that is not there holds no file, and one where no lock file can be
// made (read-only) takes no save either: the load reads without the lock.
FileLock lock_for_load(const std::filesystem::path& path) {
  FileLock lock = lock_file(lock_file_name(path), kLockWait);
  if (lock.error == ENOENT || lock.error == ENOTDIR || lock.error == EACCES ||
      lock.error == EROFS) {
    lock.error = 0;
  }
  return lock;
}

// "garage-local.json.bad-{UTC time without colons}" beside the file.
std::filesystem::path kept_name(AppHandle& app, const std::filesystem::path& path) {
  std::filesystem::path name = path;
  name += ".bad-";
  for (const char c : format_utc_now(app)) {
    if (c != ':') name += c;
  }
  return name;
}

// Why saves leave a file alone that a load could not take.
std::string not_replaced(const std::filesystem::path& path) {
  return "The garage file " + path.string() + " could not be read, so it was not replaced";
}

// Moves an unusable file aside and answers the rejection; when it cannot be
// moved, later saves must not replace it. Holding file.lock and the lock file.
Error set_aside(AppHandle& app, GarageFile& file, const std::filesystem::path& path,
                const std::string& reason) {
  Result<std::filesystem::path> kept = move_to_free_name(path, kept_name(app, path));
  if (!kept) {
    file.refuse_saves = not_replaced(path);
    return make_error(reason + ". The file could not be moved aside either (" + kept.error() +
                      "), so Gearloom will not replace it.");
  }
  file.refuse_saves.reset();
  return make_error(reason + ". The file was kept as " + kept.value().string() + ".");
}

// A copy of the bytes a load left edits out of; when none can be made, the
// file must not be replaced.
void keep_copy(AppHandle& app, GarageFile& file, const std::filesystem::path& path,
               const std::string& bytes) {
  std::lock_guard<std::mutex> hold(file.lock);
  if (!write_new_file(kept_name(app, path), bytes, FreeName::at_end)) {
    file.refuse_saves = "The garage file " + path.string() +
                        " holds edits that could not be loaded nor copied aside, so it was not "
                        "replaced";
  }
}

}  // namespace

GarageDocument number_local_garage(GarageFile& file, const EngineState& state) {
  return {write_local_garage_text(state.garage), file.next_number.fetch_add(1)};
}

Result<std::filesystem::path> local_garage_path(Platform& platform) {
  Result<std::filesystem::path> folder = platform.application_data_folder();
  if (!folder) return std::move(folder).take_error();
  return folder.value() / kLocalGarageFileName;
}

Result<std::string> save_local_garage_file(Platform& platform, GarageFile& file,
                                           const GarageDocument& document) {
  Result<std::filesystem::path> path = local_garage_path(platform);
  if (!path) return std::move(path).take_error();
  const std::string shown = path.value().string();
  if (auto too_large = refuse_oversized_garage(path.value(), document.text.size())) {
    return make_error(*too_large);
  }
  std::lock_guard<std::mutex> hold(file.lock);
  if (file.refuse_saves) return make_error(*file.refuse_saves);
  if (document.number < file.newest_written) return shown;
  if (Status failed = replace_shared_file(path.value(), document.text, kLockWait)) {
    return make_error(*failed);
  }
  file.newest_written = document.number;
  return shown;
}

Result<std::string> save_local_garage(AppHandle& app) {
  GarageFile& file = app.states.get<GarageFile>();
  GarageDocument document;
  EngineReply built =
      run_engine_command_locked(app.states.get<Engine>(), "garage_local_save", Json(),
                                [&](EngineState& state, std::string_view, const Json&) {
                                  document = number_local_garage(file, state);
                                  return EngineReply::of(nullptr);
                                });
  if (built.kind == EngineReply::Kind::error) return make_error(built.error);
  return save_local_garage_file(app.platform, file, document);
}

Result<Json> load_local_garage_file(AppHandle& app) {
  Result<std::filesystem::path> path = local_garage_path(app.platform);
  if (!path) return std::move(path).take_error();
  GarageFile& file = app.states.get<GarageFile>();
  GarageFileRead read;
  {
    std::lock_guard<std::mutex> hold(file.lock);
    const FileLock lock = lock_for_load(path.value());
    if (lock.error != 0) {
      // The file is there but unread: a save now would replace it with a
      // Garage that never saw it.
      file.refuse_saves = not_replaced(path.value());
      return make_error(lock.failure);
    }
    read = read_garage_file(path.value());
    if (read.outcome == GarageFileRead::Outcome::set_aside) {
      return set_aside(app, file, path.value(), read.reason);
    }
    if (read.outcome == GarageFileRead::Outcome::left_in_place) {
      file.refuse_saves = not_replaced(path.value());
      return make_error(read.reason);
    }
    file.refuse_saves.reset();
  }
  DroppedEdits dropped;
  EngineReply loaded = run_engine_command_locked(
      app.states.get<Engine>(), "garage_local_load", Json(),
      [&](EngineState& state, std::string_view, const Json&) {
        Result<LocalGarageLoad> taken = load_local_garage(state, std::move(read.document));
        if (!taken) return EngineReply::fail(taken.error());
        dropped = std::move(taken.value().dropped);
        return EngineReply::of(std::move(taken.value().list));
      });
  if (loaded.kind == EngineReply::Kind::error) return make_error(loaded.error);
  if (dropped.any()) keep_copy(app, file, path.value(), read.bytes);
  return std::move(loaded.value);
}

}  // namespace gearloom
