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

FileLock failed(int error) { return failed(error, os_error_text(error)); }

// An flock that is not had at once is asked again after 1, 2, 4 ... ms
// (at most 16 ms apart) until `wait` has passed.
int lock_within(int fd, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::chrono::milliseconds pause{1};
  while (true) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return errno;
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
      ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP) {
      return failed(EINVAL, lock_path.string() + " is a symbolic link, not a lock file");
    }
    return failed(error);
  }
  UniqueFd owned(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return failed(errno);
  if (!S_ISREG(info.st_mode)) {
    return failed(EINVAL, lock_path.string() + " is " +
                              std::string(file_type_name(info.st_mode & S_IFMT)) +
                              ", not a lock file");
  }
  const int error = lock_within(fd, wait);
  if (error == EWOULDBLOCK) {
    return failed(error, lock_path.string() + " stayed locked by another program for " +
                             fmt_int(wait.count()) + " ms");
  }
  if (error != 0) return failed(error);
  FileLock lock;
  lock.fd = std::move(owned);
  return lock;
}

}  // namespace gearloom
