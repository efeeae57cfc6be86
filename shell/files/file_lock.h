// A lock across processes on a file that several programs may write:
// flock(2) on a lock file of its own beside it ("{name}.lock"), held until
// the lock is released or destroyed. Every program that reads or replaces
// the file takes it first, so no one reads a folder in the middle of
// another's replace-and-flush. The lock file is opened without following a
// link or waiting on a pipe, must be a regular file, and is never removed
// (removing it would let two programs lock two different files under one
// name). It is the user's alone (0600; one an older run left readable by
// others is made so when opened): flock needs only a descriptor, so a file
// another account could open is a lock that account could hold. The lock
// is advisory: it binds only programs that take it.
//
// A holder that never lets go cannot stall the caller: the wait is bounded,
// and a lock not had by then is answered as such.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "shell/files/unique_fd.h"

namespace gearloom {

// "{path}.lock" beside `path`.
std::filesystem::path lock_file_name(const std::filesystem::path& path);

// The lock, or why it could not be had: `error` is the errno of the call
// that failed (EWOULDBLOCK when another holder kept it past the wait,
// EINVAL when something other than a regular file stands at the lock
// file's name), `failure` its sentence.
struct FileLock {
  UniqueFd fd;  // the locked lock file; closing it releases the lock
  int error = 0;
  std::string failure;
  bool waited = false;  // another holder had it when it was first asked for
  bool held() const { return error == 0 && fd.valid(); }
};

// Opens (or creates) `lock_path` and locks it exclusively, waiting at most
// `wait` for another holder (a wait of 0 asks once). Sentences: "The lock
// file {lock_path} could not be opened: {the system's message} (os error
// N)" (or "examined", "locked"); "{lock_path} is a folder, not a lock file"
// (its kind: a folder, a socket, a named pipe, a symbolic link ...);
// "{lock_path} stayed locked by another program for {N} ms".
FileLock lock_file(const std::filesystem::path& lock_path, std::chrono::milliseconds wait);

}  // namespace gearloom
