// Whole-file writes through a temporary file and a rename.
#include "shell/file_write.h"

#include "engine/core/fmt.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace gearloom {

namespace {

std::string describe(int error, const std::filesystem::path& path) {
  return std::string(std::strerror(error)) + ": " + path.string();
}

Status write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::string(std::strerror(errno));
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

// Writes, flushes to the disk and closes `fd`; the failure's description.
Status write_and_close(int fd, std::string_view text) {
  Status written = write_all(fd, text);
  if (!written && ::fsync(fd) != 0) written = std::string(std::strerror(errno));
  if (::close(fd) != 0 && !written) written = std::string(std::strerror(errno));
  return written;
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
// "{name}.{pid}-{n}.tmp", the first n whose exclusive create succeeds.
struct Temporary {
  int fd = -1;
  std::filesystem::path path;
};

Result<Temporary> open_own_temporary(const std::filesystem::path& target) {
  const std::string prefix = "." + std::to_string(::getpid()) + "-";
  for (std::uint64_t n = 0;; ++n) {
    std::filesystem::path path = target;
    path += prefix + std::to_string(n) + ".tmp";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) return Temporary{fd, std::move(path)};
    if (errno != EEXIST) return make_error(describe(errno, target));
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

}  // namespace

Status write_file_whole(const std::filesystem::path& target, std::string_view text) {
  std::filesystem::path temporary = target;
  temporary += ".tmp";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return describe(errno, temporary);
  if (Status written = write_and_close(fd, text)) {
    ::unlink(temporary.c_str());
    return *written + ": " + temporary.string();
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    return describe(error, target);
  }
  return std::nullopt;
}

std::string os_error_text(int error) {
  return std::system_category().message(error) + " (os error " + fmt_int(error) + ")";
}

Result<std::filesystem::path> write_new_file(const std::filesystem::path& target,
                                             std::string_view text, FreeName numbering) {
  Result<Temporary> opened = open_own_temporary(target);
  if (!opened) return std::move(opened).take_error();
  const std::filesystem::path temporary = std::move(opened.value().path);
  if (Status written = write_and_close(opened.value().fd, text)) {
    ::unlink(temporary.c_str());
    return make_error(*written + ": " + target.string());
  }
  // Each EEXIST is one more file in the folder, so the search ends.
  for (std::uint64_t n = 1;; ++n) {
    std::filesystem::path name = n == 1 ? target : numbered_name(target, n, numbering);
    const int error = claim_name(temporary, name);
    if (error == 0) return name;
    if (error != EEXIST) {
      ::unlink(temporary.c_str());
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
