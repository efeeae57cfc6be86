// The files of a bundle: every regular file under each of its root folders,
// recursively, except CMakeLists.txt and anything whose name begins with "."
// (dot folders are not entered). Each file is keyed by its path relative to
// its own root with a leading "/" and "/" separators, so the roots make one
// tree together; the same key under two roots is an error. The list is
// sorted by key bytewise. Reads whole files into memory; links to files are
// read, linked folders are not entered; never throws.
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

CollectedFiles collect_bundle_files(const std::vector<std::filesystem::path>& roots);

// Appends the whole content of `file` to `bytes`; false when it cannot be
// read.
bool read_whole_file(const std::filesystem::path& file, std::string& bytes);

}  // namespace gearloom::bundle
