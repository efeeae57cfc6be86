// Whole-file writes through a temporary file and a rename.
#include "shell/file_write.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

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

}  // namespace

Status write_file_whole(const std::filesystem::path& target, std::string_view text) {
  std::filesystem::path temporary = target;
  temporary += ".tmp";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return describe(errno, temporary);
  Status written = write_all(fd, text);
  if (!written && ::fsync(fd) != 0) written = std::string(std::strerror(errno));
  if (::close(fd) != 0 && !written) written = std::string(std::strerror(errno));
  if (written) {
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

}  // namespace gearloom
