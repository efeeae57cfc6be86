// Whom a request on the "ipc" scheme speaks for: only a POST to the invoke
// address from our page's origin, in the window's own view showing our page.
#include <gtest/gtest.h>

#include "shell/invoke/ipc_request.h"
#include "shell/invoke/page_scripts.h"

namespace gearloom {
namespace {

// Describes a request for which every condition holds, then spoils one fact at a time and expects
// describe_ipc_caller to withdraw its trust. Each case starts from a fresh copy of these facts, so
// a refusal can only come from the one change. The last test checks the script that sends such
// requests and its choice between the scheme and the message handler.
IpcRequestFacts from_own_page() {
  return IpcRequestFacts{"POST", "ipc://localhost/invoke", "gearloom://app", true,
                         "gearloom://app/index.html"};
}

TEST(IpcRequest, SpeaksForTheOwnPageOnlyWhenEveryFactHolds) {
  // The unspoiled facts must pass first; otherwise the refusals below would prove nothing.
  const Caller page = describe_ipc_caller(from_own_page());
  EXPECT_TRUE(page.own_page);
  EXPECT_TRUE(page.top_frame);
  EXPECT_EQ(page.window_label, "main");

  struct Case {
    const char* what;
    void (*change)(IpcRequestFacts&);
  };
  const Case cases[] = {
      {"a GET", [](IpcRequestFacts& f) { f.method = "GET"; }},
      {"a lower-case post", [](IpcRequestFacts& f) { f.method = "post"; }},
      {"another host", [](IpcRequestFacts& f) { f.uri = "ipc://elsewhere/invoke"; }},
      {"another path", [](IpcRequestFacts& f) { f.uri = "ipc://localhost/invoke/x"; }},
      {"a query", [](IpcRequestFacts& f) { f.uri = "ipc://localhost/invoke?x=1"; }},
      {"no Origin", [](IpcRequestFacts& f) { f.origin.reset(); }},
      {"the opaque origin", [](IpcRequestFacts& f) { f.origin = "null"; }},
      {"a look-alike origin", [](IpcRequestFacts& f) { f.origin = "gearloom://app.evil"; }},
      {"an http origin", [](IpcRequestFacts& f) { f.origin = "http://127.0.0.1:8443"; }},
      {"another web view", [](IpcRequestFacts& f) { f.from_window_view = false; }},
      {"a view showing another page",
       [](IpcRequestFacts& f) { f.view_uri = "https://127.0.0.1:8443/x"; }},
      {"a view on a look-alike host", [](IpcRequestFacts& f) { f.view_uri = "gearloom://apps/"; }},
  };
  for (const Case& c : cases) {
    IpcRequestFacts facts = from_own_page();
    c.change(facts);
    const Caller caller = describe_ipc_caller(facts);
    EXPECT_FALSE(caller.own_page) << c.what;
    EXPECT_FALSE(caller.top_frame) << c.what;
  }
}

TEST(IpcRequest, TheWindowScriptChoosesItsRoadByWhatTheShellOffers) {
  const std::string scheme = window_post_function(true);
  EXPECT_NE(scheme.find("'ipc://localhost/invoke'"), std::string::npos);
  EXPECT_NE(scheme.find("method: 'POST'"), std::string::npos);
  EXPECT_EQ(scheme.find("messageHandlers"), std::string::npos)
      << "a failed request must not be sent again by the other road";
  EXPECT_EQ(scheme.find('@'), std::string::npos);
  // Without the scheme the result must be the message handler's function, character for character.
  EXPECT_EQ(window_post_function(false), webkit_post_function());
}

}  // namespace
}  // namespace gearloom
