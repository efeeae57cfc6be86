// Taking the lock file beside a shared file.
#include "shell/files/file_lock.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include "engine/core/fmt.h"
#include "shell/files/file_open.h"
#include "shell/files/os_error.h"

namespace gearloom {

namespace {

FileLock failed(int error, std::string failure) {
  FileLock lock;
  lock.error = error;
  lock.failure = std::move(failure);
  return lock;
}

// "{lock_path} is a folder, not a lock file" (and the other kinds).
std::string not_a_lock_file(const std::filesystem::path& lock_path, unsigned mode) {
  return lock_path.string() + " is " + std::string(file_type_name(mode & S_IFMT)) +
         ", not a lock file";
}

// A lock file of ours that an older run made readable by others is made
// the user's alone, so that no other account can open it to hold the lock.
void make_private(int fd, const struct stat& info) {
  if (info.st_uid == ::geteuid() && (info.st_mode & 077) != 0) ::fchmod(fd, 0600);
}

// An flock that is not had at once is asked again after 1, 2, 4 ... ms
// (at most 16 ms apart) until `wait` has passed.
// `waited` says whether another holder had it at the first ask.
int lock_within(int fd, std::chrono::milliseconds wait, bool& waited) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::chrono::milliseconds pause{1};
  while (true) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return errno;
    waited = true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return EWOULDBLOCK;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds{16});
  }
}

}  // namespace

std::filesystem::path lock_file_name(const std::filesystem::path& path) {
  std::filesystem::path name = path;
  name += ".lock";
  return name;
}

FileLock lock_file(const std::filesystem::path& lock_path, std::chrono::milliseconds wait) {
  const int fd =
      ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP) {
      return failed(EINVAL, lock_path.string() + " is a symbolic link, not a lock file");
    }
    // A folder (EISDIR) or a socket (ENXIO) at the name is named by its kind.
    struct stat info {};
    if (::lstat(lock_path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      return failed(EINVAL, not_a_lock_file(lock_path, info.st_mode));
    }
    return failed(error, "The lock file " + lock_path.string() +
                             " could not be opened: " + os_error_text(error));
  }
  UniqueFd owned(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    return failed(error, "The lock file " + lock_path.string() +
                             " could not be examined: " + os_error_text(error));
  }
  if (!S_ISREG(info.st_mode)) return failed(EINVAL, not_a_lock_file(lock_path, info.st_mode));
  make_private(fd, info);
  bool waited = false;
  const int error = lock_within(fd, wait, waited);
  if (error == EWOULDBLOCK) {
    return failed(error, lock_path.string() + " stayed locked by another program for " +
                             fmt_int(wait.count()) + " ms");
  }
  if (error != 0) {
    return failed(error, "The lock file " + lock_path.string() +
                             " could not be locked: " + os_error_text(error));
  }
  FileLock lock;
  lock.fd = std::move(owned);
  lock.waited = waited;
  return lock;
}

}  // namespace gearloom
