// Saving and loading the local garage file.
#include "shell/garage/garage_file.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string_view>
#include <utility>

#include "engine/core/fmt.h"
#include "engine/garage/local_garage.h"
#include "engine/ops/local_garage_load.h"
#include "net/social_routes.h"
#include "shell/files/file_lock.h"
#include "shell/files/file_write.h"
#include "shell/garage/garage_clock.h"
#include "shell/garage/garage_file_merge.h"
#include "shell/garage/garage_file_read.h"
#include "shell/garage/garage_file_size.h"
#include "shell/platform/utc_time.h"
#include "shell/tuning/engine_command.h"

namespace gearloom {

namespace {

// The lock a load holds while it reads the file and moves it aside. A
// folder that is not there holds no file, and one where no lock file can be
// made (read-only, or out of space) takes no save either: the load reads
// without the lock.
FileLock lock_for_load(const std::filesystem::path& path, std::chrono::milliseconds wait) {
  FileLock lock = lock_file(lock_file_name(path), wait);
  if (lock.error == ENOENT || lock.error == ENOTDIR || lock.error == EACCES ||
      lock.error == EROFS || lock.error == ENOSPC || lock.error == EDQUOT) {
    lock.error = 0;
  }
  return lock;
}

// Another program kept the lock past a save's wait.
std::string not_saved(const std::filesystem::path& path, std::chrono::milliseconds wait) {
  return "Another Gearloom holds the garage file " + path.string() +
         ", so it was not saved (its lock file stayed locked for " + fmt_int(wait.count()) + " ms)";
}

// Another program kept the lock past a load's wait: the file is unread.
std::string unread_sentence(const std::filesystem::path& path) {
  return "Another Gearloom holds the garage file " + path.string() +
         ", so it was not read yet; your Garage on this PC can change once Gearloom has read it";
}

bool is_garage_stem(std::string_view stem) { return stem == "garage-local"; }

// Removes what saves killed midway left; holding the lock file.
void remove_garage_temporaries(const std::filesystem::path& path) {
  remove_temporaries(path.parent_path(), path.extension().string(), is_garage_stem);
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

// Moves the unusable file that was read aside, and answers its new name;
// when it cannot be moved, or another file stands at the name by now (put
// there by a program that does not take the lock), later saves must not
// replace what is there. Holding file.lock and the lock file.
Result<std::filesystem::path> move_aside(AppHandle& app, GarageFile& file,
                                         const std::filesystem::path& path,
                                         const GarageFileRead& read) {
  if (file.before_set_aside) file.before_set_aside();
  if (read.identity.known && identity_at(path) != read.identity) {
    file.refuse_saves = not_replaced(path);
    return make_error(
        "Another program put a new file in its place meanwhile, so Gearloom left "
        "that one where it is.");
  }
  Result<std::filesystem::path> kept = move_to_free_name(path, kept_name(app, path));
  if (!kept) {
    file.refuse_saves = not_replaced(path);
    return make_error("The file could not be moved aside either (" + kept.error() +
                      "), so Gearloom will not replace it.");
  }
  file.refuse_saves.reset();
  file.last_seen = std::string();
  file.line.clear();
  file.seen_bikes = ServerBikes().identity();
  return kept;
}

// Moves a file that cannot be taken aside, and answers why it was not taken
// and where it is kept now (or why it could not be moved).
std::string set_aside(AppHandle& app, GarageFile& file, const std::filesystem::path& path,
                      const GarageFileRead& read) {
  Result<std::filesystem::path> kept = move_aside(app, file, path, read);
  if (!kept) return read.reason + ". " + kept.error();
  return read.reason + ". The file was kept as " + kept.value().string() + ".";
}

// Why the file is unread: the sentence of the read the system refused, or
// of another program's hold of the lock. Holding file.lock.
std::string unread_refusal(const GarageFile& file, const std::filesystem::path& path) {
  return file.unread_reason.empty() ? unread_sentence(path) : file.unread_reason;
}

// A copy of the bytes a load left edits out of, answering where; when none
// can be made, the file must not be replaced. Holding file.lock.
std::optional<std::filesystem::path> keep_copy(AppHandle& app, GarageFile& file,
                                               const std::filesystem::path& path,
                                               const std::string& bytes) {
  Result<std::filesystem::path> kept =
      write_new_file(kept_name(app, path), bytes, FreeName::at_end);
  if (kept) return std::move(kept).value();
  file.refuse_saves = "The garage file " + path.string() +
                      " holds edits that could not be loaded nor copied aside, so it was not "
                      "replaced";
  return std::nullopt;
}

// What a load's answer says of the parts of the file it left out, and of
// the copy of the file kept with them.
std::string left_out_note(const DroppedEdits& dropped,
                          const std::optional<std::filesystem::path>& kept) {
  const std::string what =
      "Gearloom left out what it could not use of your garage file: " + dropped.words() + ".";
  if (!kept) return what + " The file could not be copied aside, so Gearloom will not replace it.";
  return what + " The file as it was is kept as " + kept->string() + ".";
}

// The whole load, holding file.lock, and the lock file from the read until
// the file is moved aside or taken into the Engine: the file is unread
// until it has been read.
Result<Json> load_holding(AppHandle& app, GarageFile& file, const std::filesystem::path& path,
                          std::chrono::milliseconds wait) {
  file.unread = true;
  file.unread_reason.clear();
  const FileLock lock = lock_for_load(path, wait);
  if (lock.error == EWOULDBLOCK) return make_error(unread_sentence(path));
  file.unread = false;
  if (lock.error != 0) {
    // The file is there but unread: a save now would replace it with a
    // Garage that never saw it.
    file.refuse_saves = not_replaced(path);
    return make_error(lock.failure);
  }
  if (lock.held()) remove_garage_temporaries(path);
  GarageFileRead read = read_garage_file(path);
  if (read.outcome == GarageFileRead::Outcome::unreadable) {
    // It stays where it is, unread: every change tries the load again
    // first and is refused with this sentence until the file reads.
    file.unread = true;
    file.unread_reason = read.reason;
    return make_error(read.reason);
  }
  if (read.outcome == GarageFileRead::Outcome::set_aside) {
    return make_error(set_aside(app, file, path, read));
  }
  if (read.outcome == GarageFileRead::Outcome::left_in_place) {
    file.refuse_saves = not_replaced(path);
    return make_error(read.reason);
  }
  file.refuse_saves.reset();
  file.last_seen = std::move(read.bytes);
  file.line = document_line(read.document);
  DroppedEdits dropped;
  EngineReply loaded = run_engine_command_locked(
      app.states.get<Engine>(), "garage_local_load", Json(),
      [&](EngineState& state, std::string_view, const Json&) {
        Result<LocalGarageLoad> taken = load_local_garage(state, std::move(read.document));
        if (!taken) return EngineReply::fail(taken.error());
        dropped = std::move(taken.value().dropped);
        file.seen_bikes = state.garage.bikes.identity();
        // The Garage now stands as the file holds it: no document built
        // before this load may replace the file.
        file.newest_written = file.next_number.fetch_add(1);
        return EngineReply::of(std::move(taken.value().list));
      });
  if (loaded.kind == EngineReply::Kind::error) return make_error(loaded.error);
  if (dropped.any()) {
    const std::optional<std::filesystem::path> kept = keep_copy(app, file, path, *file.last_seen);
    if (loaded.value.is_object()) loaded.value["note"] = left_out_note(dropped, kept);
  }
  return std::move(loaded.value);
}

// What a save writes: a Garage, whose text is written once the file's
// locks are held, or a text as it is; or, for a take-in, only the Garage
// another program's write is merged into.
struct ToWrite {
  std::optional<GarageState> garage;
  std::string text;
  std::uint64_t number = 0;
  bool only_when_merged = false;
  // No file of this program's line stands at the name (none, or something
  // that is no file): the Garage written starts a new line of versions.
  bool anew = false;
};

// The identity of a new line of versions: random, else the time and the
// process when the system gives no random bytes.
std::string new_line(AppHandle& app) {
  constexpr std::size_t kLineBytes = 12;
  if (Result<std::string> token = random_url_token(kLineBytes)) return std::move(token).value();
  return "t" + fmt_int(garage_now_us(app.platform)) + "-" + fmt_int(::getpid());
}

// What a save writes, holding file.lock and the lock file, once what
// another program left at the name is taken care of. A file this program
// did not read or write last is another program's write: its Garage is
// merged into this one (garage_file_merge.h) and the Garage is written as
// it then stands. A file that cannot be taken as a Garage stops the save,
// which writes nothing and says why: one the system would not let this
// program read stays where it is (the next save once it reads takes it
// in), and one that is damaged, too large or of another kind is moved
// aside, its copy named (the next save starts from this program's Garage,
// as a load after a bad read does).
Status take_in_other_write(AppHandle& app, GarageFile& file, const std::filesystem::path& path,
                           ToWrite& write) {
  std::optional<GarageFileRead> changed = read_garage_file_unless(path, file.last_seen);
  if (!changed) {
    // What this program last read or wrote: its line goes on, if it had one.
    write.anew = !file.last_seen || file.last_seen->empty();
    return std::nullopt;
  }
  GarageFileRead& read = *changed;
  switch (read.outcome) {
    case GarageFileRead::Outcome::no_file:
    case GarageFileRead::Outcome::left_in_place:
      write.anew = true;
      return std::nullopt;
    case GarageFileRead::Outcome::unreadable:
      return read.reason;
    case GarageFileRead::Outcome::set_aside:
      return set_aside(app, file, path, read);
    case GarageFileRead::Outcome::document:
      break;
  }
  Result<MergedWrite> merged = take_in_merged(app, file, read.bytes);
  if (!merged) {
    read.reason = merged.error();
    return set_aside(app, file, path, read);
  }
  if (merged.value().dropped.any()) (void)keep_copy(app, file, path, read.bytes);
  if (write.garage) release_on_pool(app, std::move(*write.garage));
  write = ToWrite{std::move(merged.value().snapshot.garage), {}, merged.value().snapshot.number};
  // The Garage written goes on with the line of the file it took in.
  file.line = std::move(merged.value().line);
  return std::nullopt;
}

// Whether the file may hold a write of another program to take in. Saves
// replace the file whole, so its bytes read without the lock file are one
// program's whole write: the file as this program last read or wrote it,
// no file, or a link, folder or pipe at its name holds none. Holding
// file.lock.
bool may_hold_another_write(const std::filesystem::path& path, const GarageFile& file) {
  const std::optional<GarageFileRead> changed = read_garage_file_unless(path, file.last_seen);
  return changed && changed->outcome != GarageFileRead::Outcome::no_file &&
         changed->outcome != GarageFileRead::Outcome::left_in_place;
}

// The whole save, holding file.lock. A take-in of a file that holds no
// other program's write ends at once, with no wait for the lock file.
Result<std::string> save_holding(AppHandle& app, GarageFile& file,
                                 const std::filesystem::path& path, ToWrite&& write) {
  if (write.only_when_merged) {
    if (file.unread) return make_error(unread_refusal(file, path));
    if (!may_hold_another_write(path, file)) return path.string();
  }
  if (file.refuse_saves) return make_error(*file.refuse_saves);
  if (file.unread) return make_error(unread_refusal(file, path));
  if (!write.only_when_merged && write.number < file.newest_written) return path.string();
  if (Status failed = make_private_folders(path.parent_path())) return make_error(*failed);
  const FileLock lock = lock_file(lock_file_name(path), file.lock_wait);
  if (lock.error == EWOULDBLOCK) return make_error(not_saved(path, file.lock_wait));
  if (!lock.held()) return make_error(lock.failure);
  remove_garage_temporaries(path);
  if (Status refused = take_in_other_write(app, file, path, write)) return make_error(*refused);
  // A take-in writes only a Garage another program's write was merged into
  // (take_in_other_write made it the one to write).
  if (write.only_when_merged) return path.string();
  std::optional<ServerBikes::Identity> bikes;
  std::string line = write.anew ? new_line(app) : file.line;
  if (write.garage) {
    write.text = write_local_garage_text(*write.garage, line);
    bikes = write.garage->bikes.identity();
    write.garage.reset();
  } else {
    line = file.line;  // a text is written as it is, its line with it
  }
  if (auto too_large = refuse_oversized_garage(path, write.text.size())) {
    return make_error(*too_large);
  }
  if (Status failed = replace_locked_file(lock, path, write.text)) return make_error(*failed);
  file.newest_written = write.number;
  file.last_seen = std::move(write.text);
  file.line = std::move(line);
  file.seen_bikes = bikes;
  return path.string();
}

Result<std::string> save_to_file(AppHandle& app, ToWrite&& write) {
  Result<std::filesystem::path> path = local_garage_path(app.platform);
  if (!path) return std::move(path).take_error();
  if (!write.garage) {
    if (auto too_large = refuse_oversized_garage(path.value(), write.text.size())) {
      return make_error(*too_large);
    }
  }
  GarageFile& file = app.states.get<GarageFile>();
  std::lock_guard<std::mutex> hold(file.lock);
  return save_holding(app, file, path.value(), std::move(write));
}

}  // namespace

GarageSnapshot snapshot_local_garage(GarageFile& file, const EngineState& state) {
  return {state.garage, file.next_number.fetch_add(1)};
}

Result<std::filesystem::path> local_garage_path(Platform& platform) {
  Result<std::filesystem::path> folder = platform.application_data_folder();
  if (!folder) return std::move(folder).take_error();
  return folder.value() / kLocalGarageFileName;
}

Result<std::string> save_local_garage_file(AppHandle& app, GarageSnapshot snapshot) {
  return save_to_file(app, ToWrite{std::move(snapshot.garage), {}, snapshot.number});
}

Result<std::string> save_local_garage_file(AppHandle& app, const GarageDocument& document) {
  return save_to_file(app, ToWrite{std::nullopt, document.text, document.number});
}

Result<std::string> take_in_garage_file(AppHandle& app) {
  ToWrite write;
  write.only_when_merged = true;
  return save_to_file(app, std::move(write));
}

Result<std::string> bring_garage_file_in(AppHandle& app) {
  GarageFile& file = app.states.get<GarageFile>();
  if (Status refused = read_garage_file_first(app, GarageUse::change, file.lock_wait)) {
    return make_error(*refused);
  }
  return take_in_garage_file(app);
}

Result<std::string> save_local_garage(AppHandle& app) {
  GarageFile& file = app.states.get<GarageFile>();
  if (Status refused = read_garage_file_first(app, GarageUse::change, file.lock_wait)) {
    return make_error(*refused);
  }
  std::optional<GarageSnapshot> snapshot;
  EngineReply taken =
      run_engine_command_locked(app.states.get<Engine>(), "garage_local_save", Json(),
                                [&](EngineState& state, std::string_view, const Json&) {
                                  snapshot = snapshot_local_garage(file, state);
                                  return EngineReply::of(nullptr);
                                });
  if (taken.kind == EngineReply::Kind::error) return make_error(taken.error);
  return save_local_garage_file(app, std::move(*snapshot));
}

Result<Json> load_local_garage_file(AppHandle& app) {
  Result<std::filesystem::path> path = local_garage_path(app.platform);
  if (!path) return std::move(path).take_error();
  GarageFile& file = app.states.get<GarageFile>();
  std::lock_guard<std::mutex> hold(file.lock);
  return load_holding(app, file, path.value(), file.lock_wait);
}

Status read_garage_file_first(AppHandle& app, GarageUse use, std::chrono::milliseconds wait) {
  GarageFile& file = app.states.get<GarageFile>();
  if (!file.unread) return std::nullopt;
  Result<std::filesystem::path> path = local_garage_path(app.platform);
  if (!path) return std::nullopt;  // no load could have begun
  std::unique_lock<std::mutex> hold(file.lock, std::defer_lock);
  if (use == GarageUse::look) {
    // A look never waits for a load under way.
    if (!hold.try_lock()) return std::nullopt;
  } else {
    hold.lock();
  }
  if (!file.unread) return std::nullopt;
  Result<Json> loaded = load_holding(app, file, path.value(), wait);
  if (file.unread && use == GarageUse::change) return loaded.error();
  return std::nullopt;
}

}  // namespace gearloom
