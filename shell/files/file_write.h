// Writing a whole file in one move: the text goes to a temporary file beside
// the target, which then takes the target's name, so a reader never sees
// half a file and a failed write leaves no new file behind. Each write makes
// a temporary file of its own ("{stem}.{pid}-{n}{extension}.tmp", created
// with O_EXCL and O_NOFOLLOW), so two writers never share one and nothing
// already at such a name, a planted link included, is ever written through.
//
// write_file_whole replaces the target (a failed write leaves the old one);
// replace_locked_file does the same for a file other programs also write,
// under their common lock and with the move flushed to the disk;
// write_new_file never replaces anything: it claims the first free name with
// an exclusive rename, so two writers racing for one name get two files.
//
// Every file written here is the user's alone (0600), and so are the
// folders make_private_folders makes (0700). A temporary file whose writer
// was killed stays behind; remove_temporaries takes those away, called by a
// writer holding the lock that every writer of those files holds.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "engine/core/result.h"
#include "shell/files/file_lock.h"
#include "shell/platform/platform.h"

namespace gearloom {

// Where a numbered name goes: "{stem}-2{extension}" or "{name}-2".
enum class FreeName { before_extension, at_end };

// Writes `text` to a temporary file of its own, "{stem}.{pid}-{n}{extension}
// .tmp" beside `target` (its name without the extension, then the first n
// free), flushes it to the disk and moves it over `target` in one step; a
// failure removes the temporary file and leaves `target` as it was. The
// folder's entry of the move is not flushed. The system's description of the
// failure ("Permission denied: {path}"), or nothing when the file was
// written.
Status write_file_whole(const std::filesystem::path& target, std::string_view text);

// Makes `folder` and every missing folder on its way, each 0700; nothing,
// or "The folder {the one that failed} could not be made: {the system's
// message} (os error N)".
Status make_private_folders(const std::filesystem::path& folder);

// The write of a file that other programs share, holding its lock file
// ("{target}.lock", see file_lock.h): write_file_whole, then a flush of the
// folder, so the move itself is on the disk when it answers. Nothing, or
// "The file {target} could not be written: {the system's message} (os error
// N)" ("was written, but its folder could not be flushed to the disk: ..."
// when only the flush failed).
Status replace_locked_file(const FileLock& held, const std::filesystem::path& target,
                           std::string_view text);

// Removes every regular file in `folder` named as this writer names the
// temporary files of a file "{stem}{extension}" whose stem `stem_matches`
// takes: "{stem}.{digits}-{digits}{extension}.tmp" (a link or a folder at
// such a name stays). Answers how many it removed. Only for a caller that
// holds the lock every writer of those files holds, so that none of them is
// writing one.
std::size_t remove_temporaries(const std::filesystem::path& folder, std::string_view extension,
                               const std::function<bool(std::string_view stem)>& stem_matches);

// Writes a file under `target`'s name or, when that name exists, under the
// first free one of "{stem}-2{extension}", "{stem}-3{extension}", ... in the
// same folder, and answers the path written. No existing file is ever
// replaced, not even by a writer racing for the same name: the written
// temporary file ("{stem}.{pid}-{n}{extension}.tmp") takes its name
// with renameat2(RENAME_NOREPLACE), or a hard link where the file system
// lacks that. The error is the system's description ("Permission denied:
// {path}").
// With FreeName::at_end the numbered names are "{name}-2", "{name}-3", ...
Result<std::filesystem::path> write_new_file(const std::filesystem::path& target,
                                             std::string_view text,
                                             FreeName numbering = FreeName::before_extension);

// Gives the file `from` the name `target`, or when that is taken the first
// free one of "{target}-2", "{target}-3", ... in its folder, never
// replacing a file; answers the name taken, or os_error_text of the failure.
Result<std::filesystem::path> move_to_free_name(const std::filesystem::path& from,
                                                const std::filesystem::path& target);

}  // namespace gearloom
