// Reading the local garage file: what stands at its name is taken only when
// it is a regular file of at most kMaxGarageFileBytes (80 MiB, room for any
// Garage the server sends: garage_file_size.h) holding a local garage
// document, and every other case is answered with the sentence a load
// refuses with. It
// never follows a link at the name, never waits on a pipe, and never reads
// a file past the limit; it moves nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/core/json.h"
#include "shell/files/file_open.h"
#include "shell/garage/garage_file_size.h"

namespace gearloom {

struct GarageFileRead {
  enum class Outcome {
    document,       // a local garage document
    no_file,        // nothing at the name (a load takes the Garage as it is)
    left_in_place,  // a link, folder, pipe, socket or device: not a file to move
    // A regular file the system would not let this program open or read
    // (no permission, a failing disk): it may well hold a Garage, so it
    // stays where it is, and nothing is built on it until it can be read.
    unreadable,
    set_aside,  // a file that cannot be taken: too large, damaged, of another kind
  };
  Outcome outcome = Outcome::no_file;
  Json document;          // for document
  std::string bytes;      // the file's bytes, for document
  std::string reason;     // the refusal's sentence, for left_in_place, unreadable and set_aside
  FileIdentity identity;  // the file read, for document and set_aside (when it was opened)
};

// The file at `path`, refused past `max_bytes`. Sentences: "The garage file
// {path} is a named pipe, not a regular file, so it was left where
// it is" (and the
// other kinds of file_type_name); "The garage file is larger than 80 MiB";
// "The garage file {path} could not be read: {the system's message} (os
// error N)"; and those of take_garage_bytes.
GarageFileRead read_garage_file(const std::filesystem::path& path,
                                std::uint64_t max_bytes = kMaxGarageFileBytes);

// A save's look at whether another program wrote the file: nothing when
// the file holds exactly `seen`; else as read_garage_file answers, except
// that a regular file's bytes are not parsed (outcome document, `document`
// null): the merge reads what it needs of them (garage_file_merge.h).
std::optional<GarageFileRead> read_garage_file_unless(const std::filesystem::path& path,
                                                      const std::optional<std::string>& seen);

// The bytes of a regular file: a document, or set_aside with the JSON
// reader's sentence ("expected value at line 1 column 1") or "Not a Gearloom
// garage file".
GarageFileRead take_garage_bytes(std::string bytes);

}  // namespace gearloom
