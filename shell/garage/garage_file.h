// The local garage file: "garage-local.json" in the application data folder,
// this PC's copy of the Garage between runs. It may hold work nobody else
// has (bikes made here, edits not yet sent), so it is never lost, not even
// to another Gearloom on the same data folder:
//
// - A save writes a temporary file of its own ("garage-local.{pid}-{n}
//   .json.tmp", made with O_EXCL|O_NOFOLLOW, so a link planted there is
//   never written through), flushes it to the disk, moves it over the file
//   and flushes the folder, so a save either replaces the whole file or
//   leaves the previous one, and a failed save removes its temporary file.
//   Documents are numbered in the order their Garage was read under the
//   Engine lock; an older one never replaces a newer one, nor one built
//   before the last load (a load takes a number too).
// - A save holds the Engine lock only to copy the Garage (its server bikes
//   shared, not copied); the document's text is written from the copy with
//   the Engine free.
// - A save never writes over another program's write unread: holding the
//   locks, it compares the file's bytes with those this program last read
//   or wrote (`last_seen`); a file that differs is taken in first, its
//   Garage merged into this one account by account (local_garage_merge.h,
//   garage_file_merge.h) and the Garage written as it then stands.
// - Saves and loads hold a lock within the process and one across
//   processes ("garage-local.json.lock", see file_lock.h) around reading,
//   writing, moving and the folder's flush (then the Engine lock, never the
//   other way round), so no program reads the file
//   while another moves it aside or a save replaces it. Holding it, they
//   remove every temporary file of the garage file they find (a save
//   killed midway leaves one; no other save is writing one meanwhile).
// - The folders a save makes are 0700; the file, its lock and the
//   temporary files are 0600.
// - A load takes only a regular file of at most 80 MiB, opened without
//   following a link or waiting on a pipe (garage_file_read.h). A file the
//   system will not let it read (no permission, a failing disk) stays where
//   it is and unread (below): it may hold a Garage, so nothing is built on
//   it until it reads. A file it cannot parse or take is moved aside to
//   "garage-local.json.bad-{time}" (a free name) before it answers why,
//   under the lock of the read and only while the name still stands for the
//   file read (device and inode: a file another program put there stays); a
//   link, folder, pipe, socket or device at the name is left where it is.
//   Saves refuse while such an entry stands, or a file could not be moved
//   aside, until a later load works. A load that leaves parts of the file
//   out (a pending list, a record, ...) keeps a copy of the file's bytes
//   under such a name, and its answer says so. A folder where no
//   lock file can be made (read-only, or out of space) is read without it.
// - The file carries the identity of its line of versions ("line"): every
//   save that starts from the file as it stands keeps it, and a save that
//   writes where no file stood (none there yet, or the damaged one moved
//   aside) starts a new one. A take-in of a file of another line than the
//   one this program last read or wrote is of a file written anew after
//   that one was lost: this program's Garage is merged into it with no
//   base, so everything it holds counts as its own change (saved again, and
//   waiting to be sent) and nothing it saved is lost, and the Garage's
//   file_note tells the rider until a sync has gone through.
// - From the moment a load begins until it has read the file, the file is
//   unread: when another Gearloom keeps the lock past the wait, or the
//   system refuses the read, the load answers so, and the file stays
//   unread. While it is, every change of
//   the Garage first tries the load again (read_garage_file_first) and is
//   refused with that sentence while the lock is still held, and no save
//   writes; so the file's bikes stay, and no change is accepted that the
//   later load would drop.
//
// Every sentence of the file system names the file it is about and the
// system's message with "(os error N)".
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "engine/core/json.h"
#include "engine/core/result.h"
#include "engine/garage/server_bikes.h"
#include "engine/ops/state.h"
#include "shell/command/command_lane.h"
#include "shell/platform/app.h"

namespace gearloom {

inline constexpr const char* kLocalGarageFileName = "garage-local.json";

// The managed state of the file, one per process.
struct GarageFile {
  std::mutex lock;  // held across a whole save, and across a whole load
  // How long a save or a load waits for another program's hold of the file.
  std::chrono::milliseconds lock_wait{10'000};
  std::atomic<std::uint64_t> next_number{1};  // taken under the Engine lock
  std::uint64_t newest_written = 0;           // the number of the document on disk
  // Why saves must leave the file alone: a load could not move a damaged
  // file aside, or could not copy one it left edits out of.
  std::optional<std::string> refuse_saves;
  // A load began and has not read the file yet (see above), or the system
  // would not let it read the file. Set and cleared holding `lock`; read
  // without it by the changes that pass at once.
  std::atomic<bool> unread{false};
  // The sentence of the read the system refused, while that keeps the file
  // unread; empty while another program's hold does. Set holding `lock`.
  std::string unread_reason;
  // The order of the commands that read, write or change what the file
  // holds (invoke/commands.cpp): each takes its place as it is received.
  CommandLane order;
  // Called holding both locks between a read whose file must be moved aside
  // and the move: the tests' second program acts there. Empty in the program.
  std::function<void()> before_set_aside;
  // The bytes this program last read from the file or wrote to it (empty
  // for no file); none before the first. Set holding `lock`.
  std::optional<std::string> last_seen;
  // The line of versions `last_seen` belongs to (document_line in
  // engine/garage/local_garage.h; "" for none): a save that replaces a file
  // this program read or merged writes it again, one that writes where no
  // file stood starts a new one, and a take-in of a file of another line
  // knows that the file this program last read is lost (below). Set
  // holding `lock`.
  std::string line;
  // Which server bikes the Garage held whose document `last_seen` is (one
  // this program loaded, or wrote from its Garage); none when unknown.
  // Told by identity only (server_bikes.h), so it keeps no bikes alive.
  // Set holding `lock`.
  std::optional<ServerBikes::Identity> seen_bikes;
  // How long a Garage command waits for another's server write of the
  // Garage on this data folder (garage_server_lock.h).
  std::chrono::milliseconds server_write_wait{60'000};
  // How many of this program's commands wait for that turn now; the test
  // host reports it, so a test knows a command waits without timing it.
  std::atomic<int> server_write_waiting{0};
  // Called holding `lock` and the lock file between the merge of another
  // program's write and its take-in under the Engine lock: the tests change
  // the Garage there. Empty in the program.
  std::function<void()> before_take_in;
  // The latest stamp of an act that a look at the file before an act found
  // in it (garage_file_stamps.h); every act is stamped after it. Only rises.
  std::atomic<std::int64_t> file_stamp{0};
};

// The Garage to write and its place in the order of the Garage's states.
struct GarageSnapshot {
  GarageState garage;  // a copy: this PC's changes copied, the server bikes shared
  std::uint64_t number = 0;
};

// A document's text and its place in the order of the Garage's states.
struct GarageDocument {
  std::string text;
  std::uint64_t number = 0;
};

// The engine's Garage and its number; call it holding the Engine lock. It
// copies this PC's changes only: the server bikes are shared.
GarageSnapshot snapshot_local_garage(GarageFile& file, const EngineState& state);

// The file's full path, or the data folder resolver's error text.
Result<std::filesystem::path> local_garage_path(Platform& platform);

// Writes the Garage's document to the file and answers the file's full
// path; its text is written holding the file's locks, not the Engine's. A
// Garage older than the one on disk is not written (the path is answered
// all the same), nor one the load would refuse for its size
// (refuse_oversized_garage: the file stays as it was). A file at the name
// that this program did not read or write last (another program's save) is
// taken in first: its Garage is merged into this one (garage_file_merge.h)
// and the Garage is written as it then stands. One that cannot be taken as
// a Garage stops the save, which writes nothing and answers why: a file the
// system will not let it read stays where it is (the read's sentence), one
// that is damaged, too large or of another kind is moved aside as a load
// moves it ("... The file was kept as {path}."). Refuses with "The garage file {path}
// could not be read, so it was not replaced" while a load could not move a
// damaged file aside (until a load works), and with the sentence of another
// Gearloom's hold while the file is unread or its lock stays held past the
// wait.
Result<std::string> save_local_garage_file(AppHandle& app, GarageSnapshot snapshot);

// The same for a document's text as it is.
Result<std::string> save_local_garage_file(AppHandle& app, const GarageDocument& document);

// Takes another program's write of the file in now, when the file is not
// the one this program last read or wrote: its Garage is merged into this
// one and written as it then stands, as a save does. A file byte for byte
// as this program last read or wrote it, no file, or a link, folder or pipe
// at its name holds no such write and is left as it is, told without
// waiting for another program's hold of the lock file. Answers the file's
// path, or a save's sentences: a file that cannot be read as a Garage fails
// the take-in (a server write then sends nothing).
Result<std::string> take_in_garage_file(AppHandle& app);

// The same before a server write of the Garage, which must start from the
// file as it stands: an unread file is loaded first. Answers the file's
// path, or why the file could not be loaded or taken in.
Result<std::string> bring_garage_file_in(AppHandle& app);

// The body of garage_local_save: read_garage_file_first, the copy of the
// Garage under the Engine lock, the document written after it is released.
Result<std::string> save_local_garage(AppHandle& app);

// The body of garage_local_load: the Garage list after the file (or, with
// no file, the Garage as it is), or why not. When the load left parts of
// the file out (DroppedEdits), the list's "note" says which, and where the
// copy of the file as it was is kept.
Result<Json> load_local_garage_file(AppHandle& app);

// What a command does before it changes the Garage.
enum class GarageUse {
  look,    // reads only: tries the load of an unread file when nothing else is loading it
  change,  // waits for a load under way; an unread file must be read first
};

// Nothing when the Garage may be used now. While the file is unread, the
// load is tried again, waiting at most `wait` for the lock; a change is
// refused with the sentence of another Gearloom's hold while the file
// stays unread.
Status read_garage_file_first(AppHandle& app, GarageUse use, std::chrono::milliseconds wait);

}  // namespace gearloom
