// Reading a file whose name anyone on the PC could have put something at:
// the name is never followed when it is a symbolic link, a named pipe or a
// device is opened without waiting for a writer, and only a regular file of
// at most a given size is read, in one pass of reads straight into the
// text. Whatever else stands at the name is reported by its kind and left
// where it is; nothing here waits or moves anything.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "shell/files/unique_fd.h"

namespace gearloom {

// Why a file was not taken.
enum class FileRefusal {
  none,         // a regular file, open (or read)
  missing,      // nothing at the name, or a folder on its way is a file (ENOENT, ENOTDIR)
  not_regular,  // a link, folder, pipe, socket or device stands at the name
  too_large,    // a regular file larger than the limit
  failed,       // the system refused to open or read it
};

// Which file a name stood for: its device and inode, as fstat or lstat gave
// them (none when the name held nothing that could be examined).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool known = false;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of what stands at `path` now, the name not followed.
FileIdentity identity_at(const std::filesystem::path& path);

// A regular file open for reading, or why not.
struct OpenedFile {
  UniqueFd fd;             // open when `refusal` is none
  std::uint64_t size = 0;  // fstat's size, for none and too_large
  FileRefusal refusal = FileRefusal::none;
  int error = 0;          // the errno, for missing and failed
  unsigned type = 0;      // the S_IFMT bits of what stands at the name, for not_regular
  FileIdentity identity;  // the file opened, for none and too_large
};

// Opens `path` with O_RDONLY|O_NONBLOCK|O_NOFOLLOW|O_CLOEXEC and checks with
// fstat that it is a regular file of at most `max_bytes`.
OpenedFile open_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes);

// A regular file's bytes, or why not (refusal and error as in OpenedFile).
struct FileBytes {
  std::string bytes;
  FileRefusal refusal = FileRefusal::none;
  int error = 0;
  unsigned type = 0;
  FileIdentity identity;  // the file opened, for none, too_large and a failed read
};

// open_regular_file, then its bytes to the end; a file that grows past
// `max_bytes` while it is read is too_large as well.
FileBytes read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes);

// What stands at a name, for a sentence: "a folder", "a symbolic link", "a
// named pipe", "a socket", "a device", or "an entry of another kind".
std::string_view file_type_name(unsigned type);

}  // namespace gearloom
