// gearloom-bundle FUNCTION_NAME OUTPUT_CPP INPUT_DIR...: the build-time
// generator of an asset bundle. Reads every file of the INPUT_DIRs as one
// tree (see bundle_files.h), compresses each, hashes the inline scripts of
// each HTML page, and writes a C++ source defining
// `const gearloom::AssetBundle& FUNCTION_NAME()`. OUTPUT_CPP is replaced only
// when its text changes, so an unchanged bundle compiles nothing. Exit 0 on
// success, 1 with one line on standard error otherwise.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tools/bundle/brotli_compress.h"
#include "tools/bundle/bundle_files.h"
#include "tools/bundle/bundle_source.h"
#include "tools/bundle/inline_scripts.h"

namespace {

namespace fs = std::filesystem;
using gearloom::bundle::BundleFile;
using gearloom::bundle::SourceEntry;

int fail(const std::string& message) {
  std::fputs(("gearloom-bundle: " + message + "\n").c_str(), stderr);
  return 1;
}

bool is_html(std::string_view path) { return path.ends_with(".html"); }

// The entry of one file, or an error sentence in `error`.
SourceEntry make_entry(const BundleFile& file, std::string& error) {
  SourceEntry entry;
  entry.path = file.path;
  entry.decoded_size = file.bytes.size();
  std::optional<std::string> compressed = gearloom::bundle::compress_brotli(file.bytes);
  if (!compressed) {
    error = "cannot compress " + file.path;
    return entry;
  }
  entry.compressed = std::move(*compressed);
  entry.is_page = is_html(file.path);
  if (!entry.is_page) return entry;
  for (std::string_view script : gearloom::bundle::find_inline_scripts(file.bytes)) {
    std::string hash = gearloom::bundle::script_hash_source(script);
    if (hash.empty()) {
      error = "cannot hash an inline script of " + file.path;
      return entry;
    }
    entry.hashes.push_back(std::move(hash));
  }
  return entry;
}

// Writes `text` beside `file` and renames it into place, unless `file`
// already holds exactly `text`.
bool write_if_changed(const fs::path& file, const std::string& text) {
  std::string existing;
  if (gearloom::bundle::read_whole_file(file, existing) && existing == text) return true;
  fs::path temporary = file;
  temporary += ".tmp";
  {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(temporary.c_str(), "wb"),
                                                        &std::fclose);
    if (!out || std::fwrite(text.data(), 1, text.size(), out.get()) != text.size()) return false;
    if (std::fclose(out.release()) != 0) return false;
  }
  std::error_code ec;
  fs::rename(temporary, file, ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return fail("usage: gearloom-bundle FUNCTION_NAME OUTPUT_CPP INPUT_DIR...");
  const std::string_view function_name = argv[1];
  if (!gearloom::bundle::is_function_name(function_name)) {
    return fail("not a function name: " + std::string(function_name));
  }
  const fs::path output = argv[2];
  const std::vector<fs::path> roots(argv + 3, argv + argc);
  gearloom::bundle::CollectedFiles collected = gearloom::bundle::collect_bundle_files(roots);
  if (!collected.error.empty()) return fail(collected.error);

  std::vector<SourceEntry> entries;
  entries.reserve(collected.files.size());
  for (const BundleFile& file : collected.files) {
    std::string error;
    entries.push_back(make_entry(file, error));
    if (!error.empty()) return fail(error);
  }
  const std::string source = gearloom::bundle::render_bundle_source(function_name, entries);
  if (!write_if_changed(output, source)) return fail("cannot write " + output.string());
  return 0;
}
