// The files of one bundle folder: every regular file under it, recursively,
// except CMakeLists.txt and anything whose name begins with "." (dot folders
// are not entered). Each is keyed by its path relative to the folder with a
// leading "/" and "/" separators, and the list is sorted by key bytewise.
// Reads whole files into memory; links to files are read, linked folders are
// not entered; never throws.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace gearloom::bundle {

struct BundleFile {
  std::string path;  // "/index.html", "/brand/favicon-32.png"
  std::string bytes;
};

struct CollectedFiles {
  std::vector<BundleFile> files;
  std::string error;  // empty on success
};

CollectedFiles collect_bundle_files(const std::filesystem::path& dir);

// Appends the whole content of `file` to `bytes`; false when it cannot be
// read.
bool read_whole_file(const std::filesystem::path& file, std::string& bytes);

}  // namespace gearloom::bundle
