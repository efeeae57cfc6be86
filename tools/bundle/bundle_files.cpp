// Collects the files of a bundle from its root folders (see bundle_files.h).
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

// A file and the index of the root it was found under.
struct RootFile {
  BundleFile file;
  std::size_t root = 0;
};

// Appends the files of one root to `out`, unsorted; false with `error` set
// when the folder or one of its files cannot be read.
bool collect_root(const fs::path& dir, std::size_t root, std::vector<RootFile>& out,
                  std::string& error) {
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    std::error_code kind_ec;
    if (is_skipped_name(entry.path().filename().string())) {
      if (entry.is_directory(kind_ec)) it.disable_recursion_pending();
      continue;
    }
    if (!entry.is_regular_file(kind_ec)) continue;
    RootFile found{{bundle_key(entry.path().lexically_relative(dir)), {}}, root};
    if (!read_whole_file(entry.path(), found.file.bytes)) {
      error = "cannot read file " + entry.path().string();
      return false;
    }
    out.push_back(std::move(found));
  }
  if (ec) {
    error = "cannot read folder " + dir.string() + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace

CollectedFiles collect_bundle_files(const std::vector<fs::path>& roots) {
  CollectedFiles out;
  std::vector<RootFile> found;
  for (std::size_t root = 0; root < roots.size(); ++root) {
    if (!collect_root(roots[root], root, found, out.error)) return out;
  }
  std::sort(found.begin(), found.end(), [](const RootFile& a, const RootFile& b) {
    return a.file.path < b.file.path || (a.file.path == b.file.path && a.root < b.root);
  });
  for (std::size_t i = 1; i < found.size(); ++i) {
    if (found[i].file.path != found[i - 1].file.path) continue;
    out.error = found[i].file.path + " is in both " + roots[found[i - 1].root].string() + " and " +
                roots[found[i].root].string();
    return out;
  }
  out.files.reserve(found.size());
  for (RootFile& file : found) out.files.push_back(std::move(file.file));
  return out;
}

bool read_whole_file(const fs::path& file, std::string& bytes) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), &std::fclose);
  if (!in) return false;
  char buffer[1 << 16];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) bytes.append(buffer, n);
  return std::ferror(in.get()) == 0;
}

}  // namespace gearloom::bundle
