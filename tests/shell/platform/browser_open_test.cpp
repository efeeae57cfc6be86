// Opening the rider's browser from a worker: only lower-case "https://"
// addresses reach the desktop, on the main thread, and any failure there
// is one fixed sentence.
#include <gtest/gtest.h>

#include <future>

#include "shell/platform/browser_open.h"
#include "shell/platform/memory_platform.h"

namespace gearloom {
namespace {

// open_in_browser from a worker while this thread plays the main thread.
Status open_from_worker(MemoryPlatform& platform, const std::string& url) {
  auto answer = std::async(std::launch::async, [&] { return open_in_browser(platform, url); });
  while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    platform.run_queued_tasks();
  }
  return answer.get();
}

TEST(BrowserOpen, OnlyHttpsAddressesReachTheDesktop) {
  MemoryPlatform platform("/nonexistent");
  for (const char* url : {"http://accounts.example/x", "HTTPS://accounts.example/x",
                          "Https://accounts.example/x", " https://accounts.example/x", ""}) {
    EXPECT_EQ(open_from_worker(platform, url), "refused: not an https URL") << url;
  }
  EXPECT_TRUE(platform.opened_urls().empty());

  EXPECT_EQ(open_from_worker(platform, "https://accounts.example/a?b=c"), std::nullopt);
  EXPECT_EQ(platform.opened_urls(), std::vector<std::string>{"https://accounts.example/a?b=c"});

  platform.set_browser_opener(
      [](const std::string&) -> Status { return std::string("gio: no default handler"); });
  EXPECT_EQ(open_from_worker(platform, "https://accounts.example/"),
            "Couldn't open your web browser.");
}

}  // namespace
}  // namespace gearloom
