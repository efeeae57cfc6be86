// Whole-file writes through a temporary file of the writer's own and a rename.
#include "shell/files/file_write.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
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
        ::open(temporary.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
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

// Flushes the folder's entries, so that a move in it is on the disk: 0, or
// the errno.
int sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = 0;
  if (::fsync(fd) != 0) error = errno;
  ::close(fd);
  return error;
}

// Whether `digits` is one or more ASCII digits.
bool all_digits(std::string_view digits) {
  if (digits.empty()) return false;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The stem of a temporary file's name "{stem}.{pid}-{n}{ending}", or
// nothing when the name has another form.
std::optional<std::string_view> temporary_stem(std::string_view name, std::string_view ending) {
  if (!name.ends_with(ending)) return std::nullopt;
  name.remove_suffix(ending.size());
  const std::size_t dash = name.rfind('-');
  if (dash == std::string_view::npos || !all_digits(name.substr(dash + 1))) return std::nullopt;
  const std::size_t dot = name.rfind('.', dash);
  if (dot == std::string_view::npos || dot == 0 ||
      !all_digits(name.substr(dot + 1, dash - dot - 1))) {
    return std::nullopt;
  }
  return name.substr(0, dot);
}

// Makes one folder the user's alone: 0, or the errno (ENOTDIR when
// something else stands at its name).
int make_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) == 0) return 0;
  const int error = errno;
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
  return error;
}

}  // namespace

Status write_file_whole(const std::filesystem::path& target, std::string_view text) {
  if (const int error = replace_file_whole(target, text, temporary_ending(target))) {
    return describe(error, target);
  }
  return std::nullopt;
}

Status make_private_folders(const std::filesystem::path& folder) {
  std::filesystem::path made;
  for (const std::filesystem::path& part : folder) {
    made /= part;
    if (part == made.root_path() || part.empty()) continue;
    if (const int error = make_folder(made)) {
      return "The folder " + made.string() + " could not be made: " + os_error_text(error);
    }
  }
  return std::nullopt;
}

Status replace_locked_file(const FileLock& /*held*/, const std::filesystem::path& target,
                           std::string_view text) {
  if (const int error = replace_file_whole(target, text, temporary_ending(target))) {
    return "The file " + target.string() + " could not be written: " + os_error_text(error);
  }
  if (const int error = sync_folder(target.parent_path())) {
    return "The file " + target.string() + " was written, but its folder could not be flushed " +
           "to the disk: " + os_error_text(error);
  }
  return std::nullopt;
}

std::size_t remove_temporaries(const std::filesystem::path& folder, std::string_view extension,
                               const std::function<bool(std::string_view stem)>& stem_matches) {
  const std::string ending = std::string(extension) + ".tmp";
  std::error_code failed;
  std::filesystem::directory_iterator entries(folder, failed);
  std::size_t removed = 0;
  for (; !failed && entries != std::filesystem::directory_iterator(); entries.increment(failed)) {
    const std::filesystem::path& path = entries->path();
    const std::string name = path.filename().string();
    const std::optional<std::string_view> stem = temporary_stem(name, ending);
    if (!stem || !stem_matches(*stem)) continue;
    // Only a regular file: a link or a folder at such a name is not ours.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  return removed;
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
