// A Unix socket standing at a path, as a test plants one where a file is
// expected.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace gearloom {

// Binds a socket under a short name (a socket's path is short), then moves
// it to `at`.
inline void bind_socket_at(const std::filesystem::path& at) {
  const std::string bound = "/tmp/gearloom-socket-" + std::to_string(::getpid());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, bound.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  std::filesystem::rename(bound, at);
}

}  // namespace gearloom
