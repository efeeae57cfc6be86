// Writing a whole file in one move: the text goes to a temporary file beside
// the target, which then takes the target's name, so a reader never sees
// half a file and a failed write leaves no new file behind.
//
// write_file_whole replaces the target (a failed write leaves the old one);
// write_new_file never replaces anything: it claims the first free name with
// an exclusive rename, so two writers racing for one name get two files.
#pragma once

#include <filesystem>
#include <string_view>

#include "engine/core/result.h"
#include "shell/platform.h"

namespace gearloom {

// Through "{name}.tmp". The system's description of the failure ("Permission
// denied: {path}"), or nothing when the file was written.
Status write_file_whole(const std::filesystem::path& target, std::string_view text);

// Writes a file under `target`'s name or, when that name exists, under the
// first free one of "{stem}-2{extension}", "{stem}-3{extension}", ... in the
// same folder, and answers the path written. No existing file is ever
// replaced, not even by a writer racing for the same name: the written
// temporary file ("{name}.{pid}-{n}.tmp", made with O_EXCL) takes its name
// with renameat2(RENAME_NOREPLACE), or a hard link where the file system
// lacks that. The error is the system's description ("Permission denied:
// {path}").
Result<std::filesystem::path> write_new_file(const std::filesystem::path& target,
                                             std::string_view text);

}  // namespace gearloom
