// Opening and reading a regular file without following links or waiting.
#include "shell/files/file_open.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gearloom {

namespace {

bool is_no_file(int error) { return error == ENOENT || error == ENOTDIR; }

FileIdentity identity_of(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino), true};
}

OpenedFile refused(FileRefusal refusal, int error, unsigned type = 0) {
  OpenedFile file;
  file.refusal = refusal;
  file.error = error;
  file.type = type;
  return file;
}

OpenedFile failure_of(int error) {
  return refused(is_no_file(error) ? FileRefusal::missing : FileRefusal::failed, error);
}

// The kind and size of what the open descriptor names.
OpenedFile check_opened(UniqueFd fd, std::uint64_t max_bytes) {
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return failure_of(errno);
  const unsigned type = info.st_mode & S_IFMT;
  if (type != S_IFREG) return refused(FileRefusal::not_regular, 0, type);
  OpenedFile file;
  file.identity = identity_of(info);
  file.size = static_cast<std::uint64_t>(info.st_size);
  if (file.size > max_bytes) {
    file.refusal = FileRefusal::too_large;
    return file;
  }
  file.fd = std::move(fd);
  return file;
}

}  // namespace

FileIdentity identity_at(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {};
  return identity_of(info);
}

OpenedFile open_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  // Looking first means a pipe or a device is never opened at all; the
  // descriptor's own fstat below still decides, should the name change
  // in between.
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return failure_of(errno);
  if (!S_ISREG(info.st_mode)) return refused(FileRefusal::not_regular, 0, info.st_mode & S_IFMT);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP) return refused(FileRefusal::not_regular, 0, S_IFLNK);
    return failure_of(error);
  }
  return check_opened(UniqueFd(fd), max_bytes);
}

FileBytes read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  FileBytes read;
  OpenedFile file = open_regular_file(path, max_bytes);
  if (file.refusal != FileRefusal::none) {
    read.refusal = file.refusal;
    read.error = file.error;
    read.type = file.type;
    read.identity = file.identity;
    return read;
  }
  read.identity = file.identity;
  // Room for the size fstat gave and one byte more, so that a file that
  // has not grown is read with no copy; one that grows doubles the room, up
  // to one byte past the limit.
  const std::uint64_t ceiling = max_bytes < UINT64_MAX ? max_bytes + 1 : max_bytes;
  std::size_t used = 0;
  read.bytes.resize(static_cast<std::size_t>(std::min(file.size + 1, ceiling)));
  while (true) {
    if (used == read.bytes.size()) {
      if (used >= ceiling) break;
      read.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(2 * used, ceiling)));
    }
    const ssize_t n = ::read(file.fd.get(), read.bytes.data() + used, read.bytes.size() - used);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      read.refusal = FileRefusal::failed;
      read.error = errno;
      read.bytes.clear();
      return read;
    }
    used += static_cast<std::size_t>(n);
  }
  read.bytes.resize(used);
  if (used > max_bytes) {
    read.refusal = FileRefusal::too_large;
    read.bytes.clear();
  }
  return read;
}

std::string_view file_type_name(unsigned type) {
  switch (type) {
    case S_IFDIR:
      return "a folder";
    case S_IFLNK:
      return "a symbolic link";
    case S_IFIFO:
      return "a named pipe";
    case S_IFSOCK:
      return "a socket";
    case S_IFCHR:
    case S_IFBLK:
      return "a device";
    default:
      return "an entry of another kind";
  }
}

}  // namespace gearloom
