// The time-zone name from TZ, the /etc/localtime link and /etc/timezone,
// over a temporary root folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "shell/platform/time_zone.h"

namespace gearloom {
namespace {

namespace fs = std::filesystem;

// Builds a small root folder with an optional etc/localtime link and etc/timezone file, and asks
// local_time_zone_from for the zone it finds there. The cases fix the order of the sources: TZ
// first, then the link, then the file, and "UTC" when none is acceptable. Each case has its own
// Root, whose destructor removes the folder.
struct Root {
  // The process id keeps test processes running side by side apart, and remove_all clears what an
  // earlier one may have left. Two Roots alive at once in one process would share the folder.
  Root() : path(fs::temp_directory_path() / ("gearloom-tz-" + std::to_string(::getpid()))) {
    fs::remove_all(path);
    fs::create_directories(path / "etc");
  }
  ~Root() { fs::remove_all(path); }
  // The target is never created, so the link dangles: the zone must come from the link's text.
  void link(const std::string& target) { fs::create_symlink(target, path / "etc/localtime"); }
  void timezone_file(const std::string& text) {
    // Binary mode keeps "\r\n" as written, which the trimming case needs.
    std::ofstream(path / "etc/timezone", std::ios::binary) << text;
  }
  fs::path path;
};

TEST(TimeZone, TheFirstAcceptableSourceNamesTheZone) {
  struct Case {
    const char* name;
    std::optional<std::string> tz;
    const char* link;  // "" for none
    const char* file;  // nullptr for none
    const char* zone;
  };
  // A leading colon, the zoneinfo folder and a "posix/" or "right/" part are dropped, so
  // "/usr/share/zoneinfo/posix/Asia/Tokyo" gives "Asia/Tokyo". "EST5EDT" and "UCT" are passed over
  // for the next source, and of the file only the first line counts.
  const Case cases[] = {
      {"nothing", std::nullopt, "", nullptr, "UTC"},
      {"TZ name", "America/Chicago", "../usr/share/zoneinfo/Europe/Berlin", nullptr,
       "America/Chicago"},
      {"TZ with a colon", ":Europe/Rome", "", nullptr, "Europe/Rome"},
      {"TZ path", ":/usr/share/zoneinfo/Asia/Tokyo", "", nullptr, "Asia/Tokyo"},
      {"TZ posix path", "/usr/share/zoneinfo/posix/Asia/Tokyo", "", nullptr, "Asia/Tokyo"},
      {"TZ right name", "right/Europe/Oslo", "", nullptr, "Europe/Oslo"},
      {"TZ UTC", "UTC", "/usr/share/zoneinfo/Europe/Berlin", nullptr, "UTC"},
      {"odd TZ falls through", "EST5EDT", "/usr/share/zoneinfo/Europe/Berlin", nullptr,
       "Europe/Berlin"},
      {"empty TZ falls through", "", "", "Europe/Paris\n", "Europe/Paris"},
      {"TZ with a control character", "Europe/Ber\tlin", "", nullptr, "UTC"},
      {"TZ outside ASCII", "Europe/Z\xc3\xbcrich", "", nullptr, "UTC"},
      {"link", std::nullopt, "/usr/share/zoneinfo/America/New_York", "Europe/Paris",
       "America/New_York"},
      {"link to right", std::nullopt, "../usr/share/zoneinfo/right/Europe/Oslo", nullptr,
       "Europe/Oslo"},
      {"link to UTC", std::nullopt, "/usr/share/zoneinfo/Etc/UTC", nullptr, "Etc/UTC"},
      {"link without a zone", std::nullopt, "/usr/share/zoneinfo/UCT", "Europe/Paris",
       "Europe/Paris"},
      {"file trimmed", std::nullopt, "", "  Australia/Perth \r\nJunk/Second\n", "Australia/Perth"},
      {"file of one word", std::nullopt, "", "GMT\n", "UTC"},
      {"file starting with a slash", std::nullopt, "", "/Europe/Paris\n", "UTC"},
  };
  for (const Case& c : cases) {
    Root root;
    if (*c.link) root.link(c.link);
    if (c.file) root.timezone_file(c.file);
    EXPECT_EQ(local_time_zone_from(c.tz, root.path), c.zone) << c.name;
  }
}

TEST(TimeZone, ARegularFileAtLocaltimeIsNoLink) {
  Root root;
  std::ofstream(root.path / "etc/localtime") << "TZif";
  root.timezone_file("Europe/Lisbon\n");
  EXPECT_EQ(local_time_zone_from(std::nullopt, root.path), "Europe/Lisbon");
  // The real machine's zone is unknown here, so only a non-empty name can be asked for.
  EXPECT_FALSE(local_time_zone().empty());
}

}  // namespace
}  // namespace gearloom
