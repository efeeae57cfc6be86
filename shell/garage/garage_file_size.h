// How large the local garage file may be: the load takes no larger file and
// a save writes none, so the program always reads back what it wrote.
//
// The limit holds every Garage the server can send, as the engine writes it.
// A reply stops at kMaxReplyBody (16 MiB), and the engine's writer takes at
// most 4.5 times the bytes a value was read from: a float is written in its
// fixed form, so the 4 bytes of "1e15" become the 18 of
// "1000000000000000.0", while every other token is written in no more bytes
// than it was read from and blanks are dropped. The bikes of a reply thus
// take at most 72 MiB; the rest is room for this PC's own bikes and edits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "net/http_client.h"

namespace gearloom {

inline constexpr std::uint64_t kMaxGarageFileBytes =
    std::uint64_t{kMaxReplyBody} / 2 * 9 + (std::uint64_t{8} << 20);

// None when a document of `bytes` fits the file; else the sentence a save
// refuses with, which names the file: "The Garage needs more than the 80 MiB
// the garage file {path} may hold, so it was not saved and the file was
// left as it was".
std::optional<std::string> refuse_oversized_garage(const std::filesystem::path& path,
                                                   std::uint64_t bytes);

}  // namespace gearloom
