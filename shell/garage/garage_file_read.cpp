// The local garage file's bytes and the sentences of the files a load
// cannot take.
#include "shell/garage/garage_file_read.h"

#include <utility>

#include "engine/core/fmt.h"
#include "engine/garage/local_garage.h"
#include "shell/files/file_open.h"
#include "shell/files/os_error.h"

namespace gearloom {

namespace {

// Turns what read_regular_file reports for a path into a GarageFileRead: take_file maps each
// refusal to an outcome and its sentence, and take_garage_bytes parses and checks the bytes when a
// document is wanted. Both readers that take a path copy the file's identity before they hand the
// FileBytes over to be moved from, and set it on the result last, since take_file builds a fresh
// GarageFileRead.
GarageFileRead refused(GarageFileRead::Outcome outcome, std::string reason) {
  GarageFileRead read;
  read.outcome = outcome;
  read.reason = std::move(reason);
  return read;
}

// "80 MiB", or the count of bytes when the limit is no whole number of MiB.
std::string limit_text(std::uint64_t max_bytes) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  // Zero divides evenly too, so it is ruled out first and reads "0 bytes"; 83886080 gives "80 MiB"
  // and 1500000 gives "1500000 bytes".
  if (max_bytes != 0 && max_bytes % kMiB == 0) return fmt_uint(max_bytes / kMiB) + " MiB";
  return fmt_uint(max_bytes) + " bytes";
}

enum class Parse { yes, no };

GarageFileRead take_file(const std::filesystem::path& path, std::uint64_t max_bytes,
                         FileBytes&& file, Parse parse) {
  switch (file.refusal) {
    case FileRefusal::none:
      if (parse == Parse::no) {
        GarageFileRead read;
        read.outcome = GarageFileRead::Outcome::document;
        read.bytes = std::move(file.bytes);
        return read;
      }
      return take_garage_bytes(std::move(file.bytes));
    case FileRefusal::missing:
      // The default outcome is no_file, with no reason to show.
      return GarageFileRead{};
    case FileRefusal::not_regular:
      return refused(GarageFileRead::Outcome::left_in_place,
                     "The garage file " + path.string() + " is " +
                         std::string(file_type_name(file.type)) +
                         ", not a regular file, so it was left where it is");
    case FileRefusal::too_large:
      return refused(GarageFileRead::Outcome::set_aside,
                     "The garage file is larger than " + limit_text(max_bytes));
    // Goes on to the return below the switch, which words the system's error.
    case FileRefusal::failed:
      break;
  }
  return refused(
      GarageFileRead::Outcome::unreadable,
      "The garage file " + path.string() + " could not be read: " + os_error_text(file.error));
}

}  // namespace

GarageFileRead read_garage_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  FileBytes file = read_regular_file(path, max_bytes);
  const FileIdentity identity = file.identity;
  GarageFileRead read = take_file(path, max_bytes, std::move(file), Parse::yes);
  read.identity = identity;
  return read;
}

std::optional<GarageFileRead> read_garage_file_unless(const std::filesystem::path& path,
                                                      const std::optional<std::string>& seen) {
  FileBytes file = read_regular_file(path, kMaxGarageFileBytes);
  // The refusal is tested as well as the bytes, so a file that was refused is never taken for an
  // unchanged one. With no `seen` there is nothing to match, and whatever was found is reported.
  if (seen && file.refusal == FileRefusal::none && file.bytes == *seen) return std::nullopt;
  const FileIdentity identity = file.identity;
  GarageFileRead read = take_file(path, kMaxGarageFileBytes, std::move(file), Parse::no);
  read.identity = identity;
  return read;
}

GarageFileRead take_garage_bytes(std::string bytes) {
  Result<Json> parsed = parse_json(bytes);
  if (!parsed) return refused(GarageFileRead::Outcome::set_aside, parsed.error());
  if (!is_local_garage_document(parsed.value())) {
    return refused(GarageFileRead::Outcome::set_aside, kNotGarageFile);
  }
  GarageFileRead read;
  read.outcome = GarageFileRead::Outcome::document;
  read.document = std::move(parsed).value();
  // Moved only now that the parse is done with them; a refusal above returns its sentence without
  // the bytes.
  read.bytes = std::move(bytes);
  return read;
}

}  // namespace gearloom
