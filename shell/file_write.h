// Writing a whole file in one move: the text goes to a temporary file beside
// the target ("{name}.tmp"), which then replaces the target by rename, so a
// reader never sees half a file and a failed write leaves the old one.
#pragma once

#include <filesystem>
#include <string_view>

#include "shell/platform.h"

namespace gearloom {

// The system's description of the failure ("Permission denied: {path}"), or
// nothing when the file was written.
Status write_file_whole(const std::filesystem::path& target, std::string_view text);

}  // namespace gearloom
