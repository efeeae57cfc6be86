// Finding the PC's time-zone name.
#include "shell/platform/time_zone.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string_view>

namespace gearloom {

namespace {

// Tries three sources in order and returns the first name that passes one common check. Each
// source only fetches its raw text; the shared helpers then cut it down, and a rejected name
// counts the same as a missing source. The root folder is passed in, so the file lookups can be
// pointed at another tree, and only the outermost function reads the environment.
constexpr std::string_view kZoneinfo = "zoneinfo/";

std::string after_zoneinfo(std::string name) {
  const std::size_t at = name.rfind(kZoneinfo);
  // "/usr/share/zoneinfo/Europe/Berlin" becomes "Europe/Berlin". An absolute path without the
  // marker stays whole and is later rejected for its leading slash.
  if (at != std::string::npos) name.erase(0, at + kZoneinfo.size());
  return name;
}

std::string without_prefix(std::string name) {
  for (std::string_view prefix : {std::string_view("posix/"), std::string_view("right/")}) {
    if (name.starts_with(prefix)) return name.substr(prefix.size());
  }
  return name;
}

bool is_acceptable(const std::string& name) {
  if (name == "UTC") return true;
  if (name.empty() || name.front() == '/' || name.find('/') == std::string::npos) return false;
  for (char c : name) {
    // Where char is signed, bytes above 0x7f are negative and fail the first test; where it is
    // unsigned, they fail the second.
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

std::optional<std::string> accepted(std::string name) {
  name = without_prefix(std::move(name));
  if (!is_acceptable(name)) return std::nullopt;
  return name;
}

std::optional<std::string> from_environment(const std::optional<std::string>& tz) {
  if (!tz) return std::nullopt;
  std::string name = *tz;
  if (name.starts_with(':')) name.erase(0, 1);
  return accepted(after_zoneinfo(std::move(name)));
}

std::optional<std::string> from_localtime_link(const std::filesystem::path& root) {
  const std::string link = (root / "etc/localtime").string();
  char target[4096];
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
  // readlink adds no terminator and does not report truncation, so a completely filled buffer may
  // hold a cut path and is rejected. A regular file in place of the link gives -1.
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return std::nullopt;
  return accepted(after_zoneinfo(std::string(target, static_cast<std::size_t>(length))));
}

std::optional<std::string> from_timezone_file(const std::filesystem::path& root) {
  std::ifstream in(root / "etc/timezone", std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  const std::string_view blanks = " \t\r\n\v\f";
  const std::size_t first = line.find_first_not_of(blanks);
  if (first == std::string::npos) return std::nullopt;
  const std::size_t last = line.find_last_not_of(blanks);
  // For " Europe/Berlin\r", first is 1 and last is 13, which gives the 13 characters of the name.
  return accepted(line.substr(first, last - first + 1));
}

}  // namespace

std::string local_time_zone_from(const std::optional<std::string>& tz,
                                 const std::filesystem::path& root) {
  if (auto name = from_environment(tz)) return *name;
  if (auto name = from_localtime_link(root)) return *name;
  if (auto name = from_timezone_file(root)) return *name;
  return "UTC";
}

std::string local_time_zone() {
  const char* tz = std::getenv("TZ");
  return local_time_zone_from(tz ? std::optional<std::string>(tz) : std::nullopt, "/");
}

}  // namespace gearloom
