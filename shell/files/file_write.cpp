// Whole-file writes through a temporary file of the writer's own and a rename.
#include "shell/files/file_write.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "engine/core/fmt.h"
#include "shell/files/file_lock.h"
#include "shell/files/os_error.h"

namespace gearloom {

namespace {

std::string describe(int error, const std::filesystem::path& path) {
  return std::string(std::strerror(error)) + ": " + path.string();
}

// 0, or the errno of the write that failed.
int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Writes, flushes to the disk and closes `fd`: 0, or the first errno.
int write_and_close(int fd, std::string_view text) {
  int error = write_all(fd, text);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

// "{stem}-{n}{extension}" or "{name}-{n}" beside `target`.
std::filesystem::path numbered_name(const std::filesystem::path& target, std::uint64_t n,
                                    FreeName numbering) {
  if (numbering == FreeName::at_end) {
    std::filesystem::path name = target;
    name += "-" + fmt_uint(n);
    return name;
  }
  std::string name = target.stem().string();
  name += "-" + fmt_uint(n);
  name += target.extension().string();
  return target.parent_path() / name;
}

// A temporary file beside `target` that this call alone opened:
// "{stem}.{pid}-{n}{ending}", the first n whose exclusive create succeeds.
// O_EXCL never opens what is already there, a planted link included.
struct Temporary {
  int fd = -1;
  std::filesystem::path path;
  int error = 0;  // the errno when no file could be made
};

Temporary open_own_temporary(const std::filesystem::path& target, std::string_view ending) {
  const std::string prefix = target.stem().string() + "." + fmt_int(::getpid()) + "-";
  for (std::uint64_t n = 0;; ++n) {
    Temporary temporary;
    temporary.path = target.parent_path() / (prefix + fmt_uint(n) + std::string(ending));
    temporary.fd =
        ::open(temporary.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (temporary.fd >= 0) return temporary;
    if (errno != EEXIST) {
      temporary.error = errno;
      return temporary;
    }
  }
}

bool lacks_noreplace(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

// Gives the written temporary file the name `name` unless a file already
// has it: 0, or the errno (EEXIST when the name is taken).
int claim_name(const std::filesystem::path& temporary, const std::filesystem::path& name) {
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (!lacks_noreplace(errno)) return errno;
  // A file system without RENAME_NOREPLACE: link(2) never replaces either.
  if (::link(temporary.c_str(), name.c_str()) != 0) return errno;
  ::unlink(temporary.c_str());
  return 0;
}

// Writes `text` to a temporary file of its own ending in `ending` and
// moves it over `target`: 0, or the errno of the step that failed.
int replace_file_whole(const std::filesystem::path& target, std::string_view text,
                       std::string_view ending) {
  const Temporary temporary = open_own_temporary(target, ending);
  if (temporary.fd < 0) return temporary.error;
  if (const int error = write_and_close(temporary.fd, text)) {
    ::unlink(temporary.path.c_str());
    return error;
  }
  if (::rename(temporary.path.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.path.c_str());
    return error;
  }
  return 0;
}

std::string temporary_ending(const std::filesystem::path& target) {
  return target.extension().string() + ".tmp";
}

// Flushes the folder's entries, so that a move in it is on the disk.
Status sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return os_error_text(errno);
  Status synced;
  if (::fsync(fd) != 0) synced = os_error_text(errno);
  ::close(fd);
  return synced;
}

}  // namespace

Status write_file_whole(const std::filesystem::path& target, std::string_view text) {
  if (const int error = replace_file_whole(target, text, temporary_ending(target))) {
    return describe(error, target);
  }
  return std::nullopt;
}

Status replace_shared_file(const std::filesystem::path& target, std::string_view text,
                           std::chrono::milliseconds lock_wait) {
  std::error_code made;
  std::filesystem::create_directories(target.parent_path(), made);
  if (made) return os_error_text(made.value());
  const FileLock lock = lock_file(lock_file_name(target), lock_wait);
  if (!lock.held()) return lock.failure;
  if (const int error = replace_file_whole(target, text, temporary_ending(target))) {
    return os_error_text(error);
  }
  return sync_folder(target.parent_path());
}

Result<std::filesystem::path> write_new_file(const std::filesystem::path& target,
                                             std::string_view text, FreeName numbering) {
  const Temporary temporary = open_own_temporary(target, temporary_ending(target));
  if (temporary.fd < 0) return make_error(describe(temporary.error, target));
  if (const int error = write_and_close(temporary.fd, text)) {
    ::unlink(temporary.path.c_str());
    return make_error(describe(error, target));
  }
  // Each EEXIST is one more file in the folder, so the search ends.
  for (std::uint64_t n = 1;; ++n) {
    std::filesystem::path name = n == 1 ? target : numbered_name(target, n, numbering);
    const int error = claim_name(temporary.path, name);
    if (error == 0) return name;
    if (error != EEXIST) {
      ::unlink(temporary.path.c_str());
      return make_error(describe(error, name));
    }
  }
}

Result<std::filesystem::path> move_to_free_name(const std::filesystem::path& from,
                                                const std::filesystem::path& target) {
  // Each EEXIST is one more file in the folder, so the search ends.
  for (std::uint64_t n = 1;; ++n) {
    std::filesystem::path name = n == 1 ? target : numbered_name(target, n, FreeName::at_end);
    const int error = claim_name(from, name);
    if (error == 0) return name;
    if (error != EEXIST) return make_error(os_error_text(error));
  }
}

}  // namespace gearloom
