// A stand-in for the rider's browser on the in-memory desktop: the desktop
// hands it each address it opens; a test's plan looks at the authorization
// request and says which query the provider's redirect carries back (or
// nothing, for a rider who never finishes), and the browser then follows
// that redirect to the loopback listener with libcurl, in the background, as
// a browser would after the provider's page.
#pragma once

#include <curl/curl.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/http_client.h"
#include "net/redirect_request.h"
#include "shell/platform/memory_platform.h"

namespace gearloom::testing {

struct BrowserVisit {
  long status = 0;
  std::string page;
};

class FakeBrowser {
 public:
  // The address opened and its query; the redirect's query, or none.
  using Plan =
      std::function<std::optional<std::string>(const std::string& url, const QueryParams& query)>;

  FakeBrowser(MemoryPlatform& platform, Plan plan) : platform_(platform), plan_(std::move(plan)) {
    init_http_library();
    platform_.set_browser_opener([this](const std::string& url) { return open(url); });
  }
  ~FakeBrowser() {
    platform_.set_browser_opener(nullptr);
    for (std::thread& visit : visits_) visit.join();
  }
  FakeBrowser(const FakeBrowser&) = delete;

  // The redirect the plan asked for, once it has been followed.
  std::vector<BrowserVisit> visits() {
    for (std::thread& visit : visits_) visit.join();
    visits_.clear();
    std::lock_guard<std::mutex> hold(lock_);
    return seen_;
  }

 private:
  Status open(const std::string& url) {
    const std::size_t mark = url.find('?');
    QueryParams query = parse_redirect_query(
        mark == std::string::npos ? "" : std::string_view(url).substr(mark + 1));
    std::optional<std::string> redirect = plan_(url, query);
    if (redirect) {
      visits_.emplace_back(
          [this, target = query["redirect_uri"] + "?" + *redirect] { follow(target); });
    }
    return std::nullopt;
  }

  static std::size_t keep(char* data, std::size_t size, std::size_t count, void* page) {
    static_cast<std::string*>(page)->append(data, size * count);
    return size * count;
  }

  void follow(const std::string& target) {
    BrowserVisit visit;
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, target.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &visit.page);
    if (curl_easy_perform(easy) == CURLE_OK) {
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &visit.status);
    }
    curl_easy_cleanup(easy);
    std::lock_guard<std::mutex> hold(lock_);
    seen_.push_back(std::move(visit));
  }

  MemoryPlatform& platform_;
  Plan plan_;
  std::vector<std::thread> visits_;  // started on the main thread, joined by the test
  std::mutex lock_;
  std::vector<BrowserVisit> seen_;
};

}  // namespace gearloom::testing
