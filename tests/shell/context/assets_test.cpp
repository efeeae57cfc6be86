// The embedded asset bundle: the generator's output, lookup and decoding, and
// the serving rules, against the fixture bundle built from data/assets and
// data/assets_extra as one tree; and the roots the generator refuses.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/context/assets.h"

namespace gearloom {

// Follows an asset from a folder on disk to a response: the generator packs folders into a bundle,
// lookup_asset decodes one entry by its exact path, and serve_asset turns a request path into
// candidates and adds the type and policy. Expected bytes are read from the fixture folders at run
// time, while hashes, paths and types are written out here. Cases of damage use altered copies,
// because the bundle behind test_assets() is shared by the tests. That function is declared
// outside the unnamed namespace so that it links to a definition elsewhere. The last test runs the
// generator as a separate process.
const AssetBundle& test_assets();

namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

// These are policy sources computed over the exact text of inline scripts in the fixture pages.
// Changing even a space inside such a script changes its hash, and the constant must follow.
constexpr std::string_view kIndexHash = "'sha256-O38jZxy9MGSdibewBtOVdnE9crvyZyRQqSoGC7y27Oc='";
constexpr std::string_view kGuideModuleHash =
    "'sha256-bjXVTW9oeCQDbIa8EFYD/0EQuxxQLobbHnMcD+h7Xqk='";
constexpr std::string_view kGuideDataSrcHash =
    "'sha256-L4ibCl5M7qC7pET28TfoQlGSMj+VvCOA2dQ7ik3+EOs='";
// This policy already has a script-src, so page hashes are appended to that directive. The case
// where the directive has to be added uses another policy further down.
constexpr std::string_view kAssetPolicy = "default-src 'self'; script-src 'self'";

// The fixture bundle's roots, in the order the build gives them.
std::vector<fs::path> fixture_roots() {
  // The folders are found beside this source file, so the source tree must still be there when the
  // test runs, and a relative __FILE__ must resolve from the working directory.
  const fs::path data = fs::path(__FILE__).parent_path() / "data";
  return {data / "assets", data / "assets_extra"};
}

std::vector<unsigned char> read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened gives an empty vector and no error, so only the later comparison
  // of size and bytes can show it.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string text_of(const std::vector<unsigned char>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// What the generator should have bundled: every file of every root but dot
// files and CMakeLists.txt (which both roots have), keyed "/relative/path"
// from its own root.
std::map<std::string, std::vector<unsigned char>> expected_files() {
  std::map<std::string, std::vector<unsigned char>> files;
  for (const fs::path& root : fixture_roots()) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
      const std::string name = entry.path().filename().string();
      // Only the last part of the path is tested, so an ordinary file inside a dot folder would
      // still be expected.
      if (!entry.is_regular_file() || name.starts_with('.') || name == "CMakeLists.txt") continue;
      // The root's own name is dropped: docs/notes.txt under either root becomes
      // "/docs/notes.txt". That is how two roots can fill the same folder.
      const std::string key = "/" + entry.path().lexically_relative(root).generic_string();
      // Checked before the assignment below, which would silently replace the first root's file
      // and hide the clash.
      EXPECT_FALSE(files.contains(key)) << "fixture roots share " << key;
      files[key] = read_file(entry.path());
    }
  }
  return files;
}

std::vector<std::string> hashes_of(const AssetBundle& bundle, std::string_view path) {
  const std::span<const std::string_view> hashes = page_script_hashes(bundle, path);
  return {hashes.begin(), hashes.end()};
}

TEST(AssetBundle, HoldsEveryFixtureFileByteForByteInPathOrder) {
  const AssetBundle& bundle = test_assets();
  const std::map<std::string, std::vector<unsigned char>> files = expected_files();
  // Equal counts must be certain before the walk, because `file` advances once per entry without
  // being compared with the end of the map.
  ASSERT_EQ(bundle.entries.size(), files.size());
  auto file = files.begin();
  for (const AssetEntry& entry : bundle.entries) {
    EXPECT_EQ(entry.path, file->first);  // std::map orders bytewise, like the bundle
    EXPECT_EQ(entry.decoded_size, file->second.size()) << entry.path;
    const std::optional<std::vector<unsigned char>> body = lookup_asset(bundle, entry.path);
    ASSERT_TRUE(body.has_value()) << entry.path;
    EXPECT_EQ(*body, file->second) << entry.path;
    ++file;
  }
  // With no hashes for the whole bundle, the policies served from these fixtures show only what
  // each page contributes.
  EXPECT_TRUE(bundle.global_script_hashes.empty());
}

TEST(AssetBundle, HashesTheInlineScriptsOfEachPage) {
  const AssetBundle& bundle = test_assets();
  EXPECT_EQ(hashes_of(bundle, "/index.html"), std::vector<std::string>{std::string(kIndexHash)});
  // Not the commented-out script nor the one with SRC; data-src is no src.
  EXPECT_EQ(
      hashes_of(bundle, "/guide.html"),
      (std::vector<std::string>{std::string(kGuideModuleHash), std::string(kGuideDataSrcHash)}));
  // A page without inline scripts, a file that is not a page and an unknown path all give an empty
  // list. Only the first of them has a record in `pages`, as the list below shows.
  EXPECT_TRUE(hashes_of(bundle, "/docs/index.html").empty());
  EXPECT_TRUE(hashes_of(bundle, "/app.js").empty());
  EXPECT_TRUE(hashes_of(bundle, "/missing.html").empty());
  std::vector<std::string_view> pages;
  for (const PageScriptHashes& page : bundle.pages) pages.push_back(page.path);
  // "/manual.html" comes before "/manual/index.html" because the order is bytewise and '.' (0x2E)
  // is less than '/' (0x2F).
  EXPECT_EQ(pages, (std::vector<std::string_view>{"/docs/index.html", "/guide.html", "/index.html",
                                                  "/manual.html", "/manual/index.html"}));
}

TEST(AssetBundle, EmbeddedPageFilesDecodeWithinTheirBounds) {
  // The application's own bundle has no expected file list here, so only rules that hold for
  // whatever it contains are checked.
  const AssetBundle& bundle = embedded_assets();
  EXPECT_TRUE(
      std::is_sorted(bundle.entries.begin(), bundle.entries.end(),
                     [](const AssetEntry& a, const AssetEntry& b) { return a.path < b.path; }));
  for (const AssetEntry& entry : bundle.entries) {
    const std::optional<std::vector<unsigned char>> body = lookup_asset(bundle, entry.path);
    ASSERT_TRUE(body.has_value()) << entry.path;
    // A successful lookup does not prove this, since a body shorter than its bound is accepted
    // too.
    EXPECT_EQ(body->size(), entry.decoded_size) << entry.path;
  }
}

TEST(AssetLookup, FindsOnlyExactPaths) {
  const AssetBundle& bundle = test_assets();
  // Some of these, such as "app.js" and "/app.js/", do get an answer from serve_asset. The lookup
  // itself mends no slash, case or folder name, so every fallback stays in the serving step.
  for (std::string_view path :
       {"app.js", "/APP.JS", "/app.js/", "/docs", "/.hidden.js", "/CMakeLists.txt", "/docs/", "",
        "/fonts", "/assets_extra/docs/notes.txt", "/notes.txt"}) {
    EXPECT_FALSE(lookup_asset(bundle, path).has_value()) << path;
  }
  EXPECT_TRUE(lookup_asset(bundle, "/docs/index.html").has_value());
  EXPECT_TRUE(lookup_asset(bundle, "/docs/notes.txt").has_value());
}

// A copy of the fixture bundle whose entry at `path` has another body.
class AlteredBundle {
 public:
  // Copies the entry records but not the asset bytes, so the other entries still point at the
  // shared data. A path that matches no entry leaves a plain copy and reports nothing.
  AlteredBundle(std::string_view path, std::vector<unsigned char> body, std::size_t decoded_size)
      : entries_(test_assets().entries.begin(), test_assets().entries.end()),
        body_(std::move(body)) {
    for (AssetEntry& entry : entries_) {
      if (entry.path != path) continue;
      // A raw pointer into body_, so that vector must stay unchanged for as long as the bundle is
      // used. A copy of this object would still point into the original's body_.
      entry.body = body_.data();
      entry.body_size = body_.size();
      entry.decoded_size = decoded_size;
    }
    // The whole bundle is copied first to keep its pages and hashes, and its entries are replaced
    // afterwards. In the other order the unaltered entries would come back.
    bundle_ = test_assets();
    bundle_.entries = entries_;
  }
  const AssetBundle& bundle() const { return bundle_; }

 private:
  std::vector<AssetEntry> entries_;
  std::vector<unsigned char> body_;
  AssetBundle bundle_;
};

// An unknown path fails the test but still returns the first entry, so that the reference is valid
// and the caller can go on. This needs a bundle that is not empty.
const AssetEntry& entry_at(std::string_view path) {
  for (const AssetEntry& entry : test_assets().entries) {
    if (entry.path == path) return entry;
  }
  ADD_FAILURE() << "no fixture " << path;
  return test_assets().entries.front();
}

// Returns the entry's bytes as stored, still compressed, in a copy that a test may cut or extend.
std::vector<unsigned char> stream_of(std::string_view path) {
  const AssetEntry& entry = entry_at(path);
  return {entry.body, entry.body + entry.body_size};
}

TEST(AssetLookup, BodyThatDoesNotDecodeWithinItsBoundIsNotFound) {
  const std::vector<unsigned char> stream = stream_of("/app.js");
  const std::size_t size = entry_at("/app.js").decoded_size;
  std::vector<unsigned char> truncated(stream.begin(), stream.end() - 1);
  std::vector<unsigned char> trailing = stream;
  // The original stream is complete before this byte, so the case shows that decoding must also
  // use up all of its input.
  trailing.push_back(0);
  struct Case {
    const char* name;
    std::vector<unsigned char> body;
    std::size_t decoded_size;
  };
  // /app.js decodes to 26 bytes, so `size` is 26. The last case offers the intact stream with a
  // bound of 25 and must fail, while the roomy bundle below allows 126 and must succeed.
  const Case cases[] = {
      {"truncated", truncated, size},
      {"empty", {}, size},
      {"bytes after the end", trailing, size},
      {"not brotli", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, size},
      {"longer than its bound", stream, size - 1},
  };
  for (const Case& c : cases) {
    AlteredBundle altered("/app.js", c.body, c.decoded_size);
    EXPECT_FALSE(lookup_asset(altered.bundle(), "/app.js").has_value()) << c.name;
  }
  // A generous bound is only a bound.
  AlteredBundle roomy("/app.js", stream, size + 100);
  const auto body = lookup_asset(roomy.bundle(), "/app.js");
  ASSERT_TRUE(body.has_value());
  // The result has the 26 bytes really decoded and is not padded out to the bound.
  EXPECT_EQ(text_of(*body), "window.fixtureApp = true;\n");
}

TEST(AssetServe, FollowsTheFallbackRules) {
  struct Case {
    // The path as a request gives it, possibly still percent-escaped and with or without its
    // leading slash.
    std::string_view request;
    std::string_view served;
    std::string_view content_type;
  };
  // The candidates are the exact path, then the path with ".html", then with "/index.html", and
  // last the main page. "/docs" finds neither of the first two and gets "/docs/index.html";
  // "/fonts" is a folder without an index and ends at "/index.html". "/%DCber.txt" ends there too,
  // since a lone DC byte is not valid UTF-8 and becomes a replacement character that matches no
  // file.
  const Case cases[] = {
      {"/", "/index.html", "text/html; charset=utf-8"},
      {"", "/index.html", "text/html; charset=utf-8"},
      {"/index.html", "/index.html", "text/html; charset=utf-8"},
      {"/app.js", "/app.js", "text/javascript; charset=utf-8"},
      {"/app.js/", "/app.js", "text/javascript; charset=utf-8"},
      {"app.js", "/app.js", "text/javascript; charset=utf-8"},
      {"/guide", "/guide.html", "text/html; charset=utf-8"},
      {"/docs", "/docs/index.html", "text/html; charset=utf-8"},
      {"/docs/", "/docs/index.html", "text/html; charset=utf-8"},
      // A folder of both roots holds the files of each.
      {"/docs/notes.txt", "/docs/notes.txt", "text/plain; charset=utf-8"},
      {"/fonts", "/index.html", "text/html; charset=utf-8"},
      // ".html" is tried before "/index.html".
      {"/manual", "/manual.html", "text/html; charset=utf-8"},
      {"/manual/index.html", "/manual/index.html", "text/html; charset=utf-8"},
      // Anything else is the page itself; case matters.
      {"/nowhere/at/all", "/index.html", "text/html; charset=utf-8"},
      {"/APP.JS", "/index.html", "text/html; charset=utf-8"},
      {"/Guide", "/index.html", "text/html; charset=utf-8"},
      {"/.hidden.js", "/index.html", "text/html; charset=utf-8"},
      {"/CMakeLists.txt", "/index.html", "text/html; charset=utf-8"},
      {"//", "/index.html", "text/html; charset=utf-8"},
      // Percent escapes are decoded before the lookup.
      {"/%C3%9Cber.txt",
       "/\xC3\x9C"
       "ber.txt",
       "text/plain; charset=utf-8"},
      {"/\xC3\x9C"
       "ber.txt",
       "/\xC3\x9C"
       "ber.txt",
       "text/plain; charset=utf-8"},
      {"/%c3%9cber.txt",
       "/\xC3\x9C"
       "ber.txt",
       "text/plain; charset=utf-8"},
      {"/app%2Ejs", "/app.js", "text/javascript; charset=utf-8"},
      {"/docs%2Findex.html", "/docs/index.html", "text/html; charset=utf-8"},
      {"/%DCber.txt", "/index.html", "text/html; charset=utf-8"},
      // Types by content.
      {"/pixel.png", "/pixel.png", "image/png"},
      {"/photo.webp", "/photo.webp", "image/webp"},
      {"/fonts/mono.woff2", "/fonts/mono.woff2", "font/woff2"},
      {"/empty.txt", "/empty.txt", "text/plain; charset=utf-8"},
  };
  const AssetBundle& bundle = test_assets();
  for (const Case& c : cases) {
    const AssetResponse response = serve_asset(bundle, c.request, kAssetPolicy);
    ASSERT_TRUE(response.found) << c.request;
    EXPECT_EQ(response.served_path, c.served) << c.request;
    EXPECT_EQ(response.content_type, c.content_type) << c.request;
    // The expected body comes from the path in the table, not from the response, so a right path
    // served with another file's bytes would fail. Each `served` value must therefore exist in the
    // bundle, or the dereference has nothing to read.
    EXPECT_EQ(response.body, *lookup_asset(bundle, c.served)) << c.request;
    // Falling back to the main page counts as found, so even an unknown path leaves no error text.
    EXPECT_TRUE(response.error.empty()) << c.request;
  }
}

TEST(AssetServe, PagesCarryThePolicyWithTheirInlineScriptHashes) {
  const AssetBundle& bundle = test_assets();
  EXPECT_EQ(serve_asset(bundle, "/", kAssetPolicy).content_security_policy,
            "default-src 'self'; script-src 'self' " + std::string(kIndexHash));
  // Two hashes are joined by single spaces in the order in which page_script_hashes lists them.
  EXPECT_EQ(serve_asset(bundle, "/guide", kAssetPolicy).content_security_policy,
            "default-src 'self'; script-src 'self' " + std::string(kGuideModuleHash) + " " +
                std::string(kGuideDataSrcHash));
  // A page without inline scripts gets the policy as it is.
  EXPECT_EQ(serve_asset(bundle, "/docs", kAssetPolicy).content_security_policy, kAssetPolicy);
  // Files that are not pages get an empty string, which differs from the unchanged policy that a
  // page without scripts receives.
  for (std::string_view other : {"/app.js", "/pixel.png",
                                 "/\xC3\x9C"
                                 "ber.txt"}) {
    EXPECT_EQ(serve_asset(bundle, other, kAssetPolicy).content_security_policy, "") << other;
  }

  // The bundle's own hashes come before the page's.
  const std::string_view global[] = {"'sha256-shell'"};
  // The change is made on a copy to leave the shared bundle alone. The copy only views the
  // `global` array, which must therefore outlive it.
  AssetBundle with_global = bundle;
  with_global.global_script_hashes = global;
  // This policy has no script-src, so one is added. It starts with 'self', followed by the
  // bundle's hashes and then the page's.
  EXPECT_EQ(serve_asset(with_global, "/index.html", "default-src 'none'").content_security_policy,
            "default-src 'none'; script-src 'self' 'sha256-shell' " + std::string(kIndexHash));
  // The page has no hashes of its own, yet the bundle's hash alone is enough to add the directive.
  EXPECT_EQ(serve_asset(with_global, "/docs/", "default-src 'none'").content_security_policy,
            "default-src 'none'; script-src 'self' 'sha256-shell'");
}

TEST(AssetServe, BodyThatDoesNotDecodeFallsThroughToTheNextCandidate) {
  const std::vector<unsigned char> garbage = {0xFF, 0xFF, 0xFF, 0xFF};
  // /guide.html exists but fails to decode and there is no /guide/index.html, so the request moves
  // on to the main page instead of stopping at the damaged file.
  AlteredBundle broken_page("/guide.html", garbage, 100);
  const AssetResponse guide = serve_asset(broken_page.bundle(), "/guide", kAssetPolicy);
  ASSERT_TRUE(guide.found);
  EXPECT_EQ(guide.served_path, "/index.html");

  AlteredBundle broken_index("/index.html", garbage, 100);
  // The main page is the last candidate, so once it cannot be decoded nothing is left to serve.
  const AssetResponse nowhere = serve_asset(broken_index.bundle(), "/nowhere", kAssetPolicy);
  EXPECT_FALSE(nowhere.found);
  // The message names the request without its leading slash, and a request for "/" is reported as
  // index.html. The remaining fields stay empty, so no type or policy goes out with a failed
  // response.
  EXPECT_EQ(nowhere.error, "asset not found: nowhere");
  EXPECT_TRUE(nowhere.body.empty());
  EXPECT_TRUE(nowhere.content_type.empty());
  EXPECT_TRUE(nowhere.content_security_policy.empty());
  EXPECT_EQ(serve_asset(broken_index.bundle(), "/", kAssetPolicy).error,
            "asset not found: index.html");
  // The damage is confined to its own entry, and other files are still served.
  EXPECT_EQ(serve_asset(broken_index.bundle(), "/app.js", kAssetPolicy).served_path, "/app.js");
}

TEST(AssetServe, EmptyBundleFindsNothing) {
  // A default bundle has no entries at all. The request ends in an incomplete escape, which stays
  // as written and appears that way in the error.
  const AssetResponse response = serve_asset(AssetBundle{}, "/a%2", kAssetPolicy);
  EXPECT_FALSE(response.found);
  EXPECT_EQ(response.error, "asset not found: a%2");
}

TEST(AssetRequestPath, DecodesPercentEscapesIntoValidUtf8) {
  struct Case {
    std::string_view path;
    std::string_view decoded;
  };
  // Decoding goes from left to right: in "%%41" the first '%' has no two hex digits after it and
  // is kept, then "%41" gives "A". A cut-off but well-started sequence such as E2 82 is one piece
  // and gives one U+FFFD. In ED A0 80 the second byte may not follow the first, so each of the
  // three bytes is replaced separately. The NUL case needs the sv suffix, because a plain literal
  // would end before it.
  const Case cases[] = {
      {"", ""},
      {"/plain/path.js", "/plain/path.js"},
      {"%41%2f%2F", "A//"},
      {"%C3%9Cber",
       "\xC3\x9C"
       "ber"},
      // Malformed escapes stay as they are.
      {"%", "%"},
      {"%4", "%4"},
      {"a%zz", "a%zz"},
      {"%4g%41", "%4gA"},
      {"%%41", "%A"},
      {"%41%", "A%"},
      // Ill-formed UTF-8, escaped or not, becomes U+FFFD once per piece.
      {"%FF", "\xEF\xBF\xBD"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"%C3", "\xEF\xBF\xBD"},
      {"%C3%28", "\xEF\xBF\xBD("},
      {"%E2%82", "\xEF\xBF\xBD"},
      {"%E2%82%E2%82%AC", "\xEF\xBF\xBD\xE2\x82\xAC"},
      {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"%C0%AF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong "/"
      {"%00", "\0"sv},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_request_path(c.path), c.decoded) << c.path;
}

TEST(AssetContentType, ByNameForTextFormatsElseByLeadingBytes) {
  // The sv suffix keeps the NUL bytes, at which a plain literal's length would stop. The first
  // eight bytes are the PNG signature.
  const std::string_view png = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"sv;
  struct Case {
    std::string_view path;
    std::string_view body;
    std::string_view type;
  };
  // The seven-byte PNG case is one byte short of the signature and is not recognised. The WebP and
  // WAVE cases both begin with "RIFF", so the type depends on the bytes after the four-byte
  // length. Suffixes are matched by case, which leaves "/INDEX.HTML" to its bytes.
  const Case cases[] = {
      {"/index.html", "<p>", "text/html; charset=utf-8"},
      {"/app.js", "", "text/javascript; charset=utf-8"},
      {"/theme/app.css", "", "text/css; charset=utf-8"},
      {"/brand/mark.svg", "<svg/>", "image/svg+xml"},
      {"/data.json", "{}", "application/json"},
      {"/notes.txt", "", "text/plain; charset=utf-8"},
      {"/README.md", "# Notes", "text/plain; charset=utf-8"},
      // The name decides for these formats, whatever the bytes.
      {"/notes.txt", png, "text/plain; charset=utf-8"},
      // Otherwise the bytes decide, whatever the name.
      {"/pixel.png", png, "image/png"},
      {"/pixel", png, "image/png"},
      {"/pixel.png", "not a png", "application/octet-stream"},
      {"/pixel.png", "\x89PNG\r\n\x1A"sv, "application/octet-stream"},
      {"/photo.webp", "RIFF\x10\0\0\0WEBPVP8 "sv, "image/webp"},
      {"/sound.wav", "RIFF\x10\0\0\0WAVEfmt "sv, "application/octet-stream"},
      {"/font.woff2", "wOF2\0\1\0\0"sv, "font/woff2"},
      {"/font.woff", "wOFF\0\1\0\0"sv, "font/woff"},
      {"/font.ttf", "\0\1\0\0\0\x0A"sv, "font/ttf"},
      {"/font.ttf", "true\0\x0A"sv, "font/ttf"},
      {"/font.otf", "OTTO\0\x0A"sv, "application/octet-stream"},
      {"/data.bin", "", "application/octet-stream"},
      // A suffix of a folder is no file name; a bare suffix is no name.
      {"/app.js/readme", "text", "application/octet-stream"},
      {"/.js", "", "application/octet-stream"},
      {"/INDEX.HTML", "<p>", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.body.data());
    // The length is passed explicitly, so bodies containing NUL bytes arrive whole.
    EXPECT_EQ(asset_content_type(c.path, {bytes, c.body.size()}), c.type) << c.path;
  }
}

// A fresh folder under the system's temporary folder, removed at the end.
class ScratchFolder {
 public:
  // The process id keeps test programs running at the same time apart, and the first removal
  // clears what an earlier process with the same id left behind. Two objects in one process would
  // share the folder, so only one may exist at a time.
  ScratchFolder()
      : path_(fs::temp_directory_path() / ("gearloom-bundle-test-" + std::to_string(::getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    // The overload with an error code reports a failed removal without throwing, since an
    // exception leaving a destructor would end the program.
    fs::remove_all(path_, ignored);
  }
  // A copy's destructor would delete the folder while the original still uses it.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  void write(const fs::path& relative, std::string_view text) const {
    const fs::path file = path_ / relative;
    fs::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // generator is started.
    std::ofstream(file, std::ios::binary) << text;
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct ToolRun {
  // Stays -1 if the tool could not be started or did not exit normally, which no real exit status
  // can equal.
  int exit_code = -1;
  std::string output;  // standard output and standard error
};

ToolRun run_bundle_tool(const std::vector<std::string>& args) {
  // The macro must expand to a string literal, as it is joined to its neighbours at compile time.
  // The single quotes protect spaces in a path, so an argument may not contain a single quote
  // itself.
  std::string command = "'" GEARLOOM_BUNDLE_TOOL "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  // The pipe carries only standard output, so error messages are redirected into it.
  command += " 2>&1";
  ToolRun run;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  // Waits for the tool to end, so a caller that looks for the output file afterwards sees the
  // final state.
  const int status = ::pclose(pipe);
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

TEST(BundleGenerator, RefusesRootsThatDoNotMakeOneTreeAndWritesNothing) {
  const ScratchFolder scratch;
  const fs::path ui = scratch.path() / "ui";
  const fs::path made = scratch.path() / "made";
  const fs::path more = scratch.path() / "more";
  const fs::path missing = scratch.path() / "missing";
  // `ui` and `made` share the folder fonts but no file, whereas `ui` and `more` both have
  // /fonts/a.woff2. `missing` is never created.
  scratch.write("ui/index.html", "<p>page</p>");
  scratch.write("ui/fonts/a.woff2", "one");
  scratch.write("made/fonts/b.woff2", "two");
  scratch.write("more/fonts/a.woff2", "three");
  const fs::path out = scratch.path() / "bundle.cpp";

  struct Case {
    const char* name;
    std::vector<fs::path> roots;
    std::string message;
  };
  // In the first case the clashing roots have another between them, so comparing neighbours would
  // not be enough. The message names the roots in the order they were given.
  const Case cases[] = {
      {"the same path under two roots, not next to each other",
       {ui, made, more},
       "gearloom-bundle: /fonts/a.woff2 is in both " + ui.string() + " and " + more.string()},
      {"one root twice",
       {made, made},
       "gearloom-bundle: /fonts/b.woff2 is in both " + made.string() + " and " + made.string()},
      {"a root that is not there",
       {ui, missing},
       "gearloom-bundle: cannot read folder " + missing.string() + ": No such file or directory"},
      {"no root",
       {},
       "gearloom-bundle: usage: gearloom-bundle FUNCTION_NAME OUTPUT_CPP INPUT_DIR..."},
  };
  for (const Case& c : cases) {
    // The function name and output path come first. With no roots added, these two arguments alone
    // must bring up the usage message.
    std::vector<std::string> args = {"refused_assets", out.string()};
    for (const fs::path& root : c.roots) args.push_back(root.string());
    const ToolRun run = run_bundle_tool(args);
    EXPECT_EQ(run.exit_code, 1) << c.name;
    // The whole output is compared, so an extra warning or a second message would also fail.
    EXPECT_EQ(run.output, c.message + "\n") << c.name;
    // All cases share one output path, so the run that succeeds must come after them.
    EXPECT_FALSE(fs::exists(out)) << c.name;
  }
  // The same roots without the clash make a bundle.
  const ToolRun run = run_bundle_tool({"merged_assets", out.string(), ui.string(), made.string()});
  // Shows that sharing a folder is allowed and that only a shared file path is refused.
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(fs::exists(out));
}

}  // namespace
}  // namespace gearloom
