// Opening the browser through the main thread.
#include "shell/platform/browser_open.h"

#include <future>
#include <memory>
#include <string>

namespace gearloom {

Status open_in_browser(Platform& platform, std::string_view url) {
  if (!url.starts_with("https://")) return std::string(kNotHttps);
  // Shared, because the worker can wake and return while the main thread is still inside
  // `set_value`; the task's copy keeps the promise alive until then.
  auto opened = std::make_shared<std::promise<bool>>();
  std::future<bool> answer = opened->get_future();
  platform.post_to_main([&platform, opened, address = std::string(url)] {
    // A value from the platform's call means failure, hence the negation.
    opened->set_value(!platform.open_in_browser(address).has_value());
  });
  if (!answer.get()) return std::string(kBrowserFailed);
  return std::nullopt;
}

}  // namespace gearloom
