// The PC's time-zone name, such as "Europe/Berlin", that every explanation
// request carries. Taken from the first source that gives an acceptable
// name: the environment's TZ (a leading ":" dropped), the target of the
// /etc/localtime link (one readlink), the first line of /etc/timezone
// (trimmed); a path, in TZ or the link, gives what follows its last
// "zoneinfo/", and a leading "posix/" or "right/" is dropped. Acceptable is
// exactly "UTC", or printable ASCII that holds a "/" and does not start with
// one; so an odd TZ such as "EST5EDT" falls through to the next source.
// Without any, "UTC". Never fails and logs nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace gearloom {

// `tz` is the value of TZ (none when unset); `root` stands for "/".
std::string local_time_zone_from(const std::optional<std::string>& tz,
                                 const std::filesystem::path& root);

// This process's environment and the real root folder.
std::string local_time_zone();

}  // namespace gearloom
