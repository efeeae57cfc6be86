// Saving and loading the local garage file.
#include "shell/garage_file.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/garage/local_garage.h"
#include "engine/ops/local_garage_load.h"
#include "shell/commands.h"
#include "shell/engine_command.h"
#include "shell/file_write.h"

namespace gearloom {

namespace {

// ---- Writing ----------------------------------------------------------------

Status write_all(int fd, std::string_view text) {
  // A write may take fewer bytes than it was offered, so each turn cuts off what was taken and
  // offers the rest. An empty text writes nothing and succeeds.
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      // A signal arrived before any byte was taken, so the same text is offered again.
      if (errno == EINTR) continue;
      return os_error_text(errno);
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

// The text in `temporary`, flushed to the disk.
Status write_temporary(const std::filesystem::path& temporary, std::string_view text) {
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return os_error_text(errno);
  Status written = write_all(fd, text);
  // The bytes must reach the disk before replace_file renames the file, or a power cut could leave
  // the final name on incomplete content. `written` keeps the first failure, and the descriptor is
  // closed either way.
  if (!written && ::fsync(fd) != 0) written = os_error_text(errno);
  if (::close(fd) != 0 && !written) written = os_error_text(errno);
  return written;
}

// Flushes the folder's entries, so that the move itself is on the disk.
Status sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return os_error_text(errno);
  Status synced;
  if (::fsync(fd) != 0) synced = os_error_text(errno);
  ::close(fd);
  return synced;
}

// Folder, temporary file, move, folder flush.
Status replace_file(const std::filesystem::path& path, std::string_view text) {
  std::error_code made;
  std::filesystem::create_directories(path.parent_path(), made);
  if (made) return os_error_text(made.value());
  std::filesystem::path temporary = path;
  // For "garage-local.json" this gives "garage-local.json.tmp" in the same folder, so the rename
  // stays within one file system and replaces the old file in one step.
  temporary.replace_extension(".json.tmp");
  // Until the rename the old garage file is untouched, so a failed write costs only the temporary
  // file.
  if (Status written = write_temporary(temporary, text)) {
    ::unlink(temporary.c_str());
    return written;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    // The error text is taken before unlink, which may overwrite errno.
    Status moved = os_error_text(errno);
    ::unlink(temporary.c_str());
    return moved;
  }
  return sync_folder(path.parent_path());
}

// ---- Reading ----------------------------------------------------------------

// The file's bytes, or its errno (ENOENT and ENOTDIR: there is no file).
struct FileBytes {
  std::string bytes;
  int error = 0;
};

FileBytes read_whole_file(const std::filesystem::path& path) {
  FileBytes file;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    file.error = errno;
    return file;
  }
  struct stat info {};
  // The size only spares reallocations. The loop below reads to the end of the file whatever fstat
  // said.
  if (::fstat(fd, &info) == 0 && info.st_size > 0) {
    file.bytes.reserve(static_cast<std::size_t>(info.st_size));
  }
  char buffer[1 << 16];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // Bytes read before the failure stay in `bytes`, so a caller must look at `error` first, as
      // read_garage_document does.
      file.error = errno;
      break;
    }
    file.bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return file;
}

bool is_no_file(int error) { return error == ENOENT || error == ENOTDIR; }

// "garage-local.json.bad-{UTC time without colons}" beside the file.
std::filesystem::path kept_name(AppHandle& app, const std::filesystem::path& path) {
  std::filesystem::path name = path;
  name += ".bad-";
  for (const char c : format_utc_now(app)) {
    if (c != ':') name += c;
  }
  return name;
}

// What the file holds: a document (null for no file), or why it cannot be
// taken.
struct FileDocument {
  Json document;
  std::string bytes;
  std::optional<std::string> unusable;
};

FileDocument read_garage_document(const std::filesystem::path& path) {
  FileDocument file;
  FileBytes read = read_whole_file(path);
  if (read.error != 0) {
    // A missing file is no failure: `document` stays null and `unusable` empty, so the load goes
    // on to the engine and nothing is set aside.
    if (!is_no_file(read.error)) file.unusable = os_error_text(read.error);
    return file;
  }
  Result<Json> parsed = parse_json(read.bytes);
  if (!parsed) {
    file.unusable = parsed.error();
  } else if (!is_local_garage_document(parsed.value())) {
    file.unusable = kNotGarageFile;
  } else {
    file.document = std::move(parsed).value();
    // The raw bytes travel with the document because the load moves the document into the engine,
    // yet may still need the exact text for keep_copy.
    file.bytes = std::move(read.bytes);
  }
  return file;
}

// Moves an unusable file aside and answers the rejection; when it cannot be
// moved, later saves must not replace it. Holding file.lock.
Error set_aside(AppHandle& app, GarageFile& file, const std::filesystem::path& path,
                const std::string& reason) {
  Result<std::filesystem::path> kept = move_to_free_name(path, kept_name(app, path));
  // The unreadable file still stands under the garage's name, so the refusal set here makes
  // save_local_garage_file stop before it would overwrite it.
  if (!kept) {
    file.refuse_saves =
        "The garage file " + path.string() + " could not be read, so it was not replaced";
    return make_error(reason + ". The file could not be moved aside either (" + kept.error() +
                      "), so Gearloom will not replace it.");
  }
  // The name is free again, so a later save can create a new file without losing the old one, and
  // an earlier refusal no longer applies.
  file.refuse_saves.reset();
  return make_error(reason + ". The file was kept as " + kept.value().string() + ".");
}

// A copy of the bytes a load left edits out of; when none can be made, the
// file must not be replaced.
void keep_copy(AppHandle& app, GarageFile& file, const std::filesystem::path& path,
               const std::string& bytes) {
  // Takes the lock itself, so the caller must not hold it: the mutex is not recursive.
  std::lock_guard<std::mutex> hold(file.lock);
  if (!write_new_file(kept_name(app, path), bytes, FreeName::at_end)) {
    file.refuse_saves = "The garage file " + path.string() +
                        " holds edits that could not be loaded nor copied aside, so it was not "
                        "replaced";
  }
}

}  // namespace

// Call it while the engine state is held, as save_local_garage does. Text and number then belong
// together, and a higher number means a state at least as new.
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
  // One hold covers the checks, the write and the new mark, so two saves can neither share the
  // temporary file nor pass each other between check and write.
  std::lock_guard<std::mutex> hold(file.lock);
  if (file.refuse_saves) return make_error(*file.refuse_saves);
  // Documents may arrive out of order. If 8 is written first, newest_written is 8, and 7 arriving
  // later is skipped because 7 < 8. It still answers the path as a success, since the file already
  // holds something newer.
  if (document.number < file.newest_written) return shown;
  if (Status failed = replace_file(path.value(), document.text)) return make_error(*failed);
  // Set only after a successful write: if 8 fails while the mark is 6, a waiting 7 can still be
  // written.
  file.newest_written = document.number;
  return shown;
}

Result<std::string> save_local_garage(AppHandle& app) {
  GarageFile& file = app.states.get<GarageFile>();
  GarageDocument document;
  // Only the text is built inside the engine command. The disk is written after it has ended, so
  // other commands do not wait for the flush.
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
  FileDocument read;
  {
    // This hold ends with the block, before the engine command runs and before keep_copy locks the
    // same mutex again.
    std::lock_guard<std::mutex> hold(file.lock);
    read = read_garage_document(path.value());
    if (read.unusable) return set_aside(app, file, path.value(), *read.unusable);
    // The file is readable or absent, so a refusal left by an earlier load is lifted. keep_copy
    // may set a new one below.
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
  // When the engine rejects the document, the file stays where it is, neither moved aside nor
  // copied.
  if (loaded.kind == EngineReply::Kind::error) return make_error(loaded.error);
  // The next save writes the engine's state, which lacks the dropped edits, so the original bytes
  // are copied aside first, or saves are refused.
  if (dropped.any()) keep_copy(app, file, path.value(), read.bytes);
  return std::move(loaded.value);
}

}  // namespace gearloom
