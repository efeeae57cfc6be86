// Collects the files of a bundle folder (see bundle_files.h).
#include "tools/bundle/bundle_files.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <system_error>

namespace gearloom::bundle {

namespace {

namespace fs = std::filesystem;

bool is_skipped_name(const std::string& name) {
  return name.empty() || name.front() == '.' || name == "CMakeLists.txt";
}

// "/" + the relative path with "/" separators.
std::string bundle_key(const fs::path& relative) {
  std::string key;
  for (const fs::path& part : relative) {
    key += '/';
    key += part.string();
  }
  return key;
}

}  // namespace

bool read_whole_file(const fs::path& file, std::string& bytes) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), &std::fclose);
  if (!in) return false;
  char buffer[1 << 16];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) bytes.append(buffer, n);
  return std::ferror(in.get()) == 0;
}

CollectedFiles collect_bundle_files(const fs::path& dir) {
  CollectedFiles out;
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, ec);
  if (ec) {
    out.error = "cannot read folder " + dir.string() + ": " + ec.message();
    return out;
  }
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    std::error_code kind_ec;
    if (is_skipped_name(entry.path().filename().string())) {
      if (entry.is_directory(kind_ec)) it.disable_recursion_pending();
      continue;
    }
    if (!entry.is_regular_file(kind_ec)) continue;
    BundleFile file{bundle_key(entry.path().lexically_relative(dir)), {}};
    if (!read_whole_file(entry.path(), file.bytes)) {
      out.error = "cannot read file " + entry.path().string();
      return out;
    }
    out.files.push_back(std::move(file));
  }
  if (ec) {
    out.error = "cannot read folder " + dir.string() + ": " + ec.message();
    return out;
  }
  std::sort(out.files.begin(), out.files.end(),
            [](const BundleFile& a, const BundleFile& b) { return a.path < b.path; });
  return out;
}

}  // namespace gearloom::bundle
