// Another process holding a lock file: a forked child opens the file (made
// 0600 when missing), takes flock(LOCK_EX) and keeps it until released or
// destroyed. The child calls only async-signal-safe functions.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace gearloom {

class OtherProcessLock {
 public:
  explicit OtherProcessLock(const std::filesystem::path& lock_path) {
    int locked[2];
    int release[2];
    if (::pipe(locked) != 0 || ::pipe(release) != 0) {
      ADD_FAILURE() << "no pipe";
      return;
    }
    child_ = ::fork();
    if (child_ == 0) {
      ::close(release[1]);
      const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      char byte = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
      (void)::write(locked[1], &byte, 1);
      (void)::read(release[0], &byte, 1);
      ::_exit(0);
    }
    ::close(locked[1]);
    ::close(release[0]);
    release_ = release[1];
    char byte = 0;
    held_ = child_ > 0 && ::read(locked[0], &byte, 1) == 1 && byte == 'y';
    ::close(locked[0]);
    EXPECT_TRUE(held_) << "the other process could not lock " << lock_path;
  }
  ~OtherProcessLock() { release(); }
  OtherProcessLock(const OtherProcessLock&) = delete;
  OtherProcessLock& operator=(const OtherProcessLock&) = delete;

  bool held() const { return held_; }

  // Ends the child, and with it its hold of the lock.
  void release() {
    if (release_ >= 0) ::close(release_);
    release_ = -1;
    if (child_ > 0) ::waitpid(child_, nullptr, 0);
    child_ = -1;
    held_ = false;
  }

 private:
  pid_t child_ = -1;
  int release_ = -1;
  bool held_ = false;
};

}  // namespace gearloom
