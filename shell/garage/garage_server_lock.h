// One server write of a Garage at a time per data folder. A command that
// writes to the account's Garage on the server (garage_sync, garage_create,
// garage_edit) holds a lock across processes, the lock file
// "garage-server.lock" in the application data folder, from before its
// first request until the garage file holds what its last answer made of
// the Garage. Two programs on one data folder so never both read the
// server's Garage before either writes: the later one reads once the
// earlier one's write is stored and its garage file written, and takes that
// file in first (whether it had to wait or came after), so its write
// carries the earlier one's change instead of an older copy that would undo
// it, and nothing that the earlier one's answer settled.
//
// Locks are taken in this order only: this one, then the garage file's (the
// process's lock, then "garage-local.json.lock"), then `Engine`; `Auth` is
// taken briefly, alone or inside `Engine`. The wait is bounded
// (GarageFile::server_write_wait), and a lock not had by then sends nothing.
// Commands on the same program take it as two programs do (flock(2) on
// descriptors of their own), on the network pool's workers, never on the
// main thread.
#pragma once

#include "engine/core/result.h"
#include "shell/files/file_lock.h"
#include "shell/platform/app.h"

namespace gearloom {

inline constexpr const char* kServerWriteLockName = "garage-server.lock";

// The lock, held until it is destroyed, with `waited` set when another
// command held it first; or the sentence of why nothing may be sent
// ("Gearloom is already writing to your Corvantis Garage from this PC (its
// lock file {path} stayed locked for {N} ms), so nothing was sent. Try
// again once that is done.", or the lock file's own failure followed by ",
// so nothing was sent to your Corvantis Garage.").
Result<FileLock> take_server_write_turn(AppHandle& app);

}  // namespace gearloom
