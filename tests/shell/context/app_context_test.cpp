// The application context and the serving of our own page under its policy.
#include <gtest/gtest.h>

#include "shell/context/app_context.h"

namespace gearloom {
namespace {

// Builds the application context from the embedded bundle and pins its identity, window and
// policy, then requests files through that same context. Both tests use this one policy string,
// first against the stored setting and then against the header of the served page, so a change to
// the policy must be made here too.
constexpr const char* kPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; img-src 'self' "
    "data:; connect-src ipc: http://ipc.gearloom.localhost";

TEST(AppContext, IdentityWindowAndPolicy) {
  AppContext context = build_app_context(embedded_assets());
  EXPECT_EQ(context.identity.product_name, "Corvantis Gearloom");
  EXPECT_EQ(context.identity.version, "0.1.3");
  EXPECT_EQ(context.identity.identifier, "com.ventrisk.corvantis.gearloom");
  ASSERT_EQ(context.windows.size(), 1u);
  const WindowRecord& main = context.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.page, "index.html");
  EXPECT_EQ(main.title, "Corvantis Gearloom");
  EXPECT_EQ(main.width, 1440);
  EXPECT_EQ(main.height, 900);
  EXPECT_EQ(main.min_width, 1100);
  EXPECT_EQ(main.min_height, 700);
  EXPECT_FALSE(main.native_file_drop);
  EXPECT_TRUE(main.persistent_profile);
  EXPECT_EQ(context.security.content_policy, kPolicy);
  EXPECT_FALSE(context.security.freeze_prototype);
}

TEST(AppContext, ThePageCarriesThePolicyHeaderAndOtherFilesDoNot) {
  AppContext context = build_app_context(embedded_assets());
  AssetResponse page = serve_page_request(context, "/");
  ASSERT_TRUE(page.found);
  EXPECT_EQ(page.served_path, "/index.html");
  EXPECT_EQ(page.content_security_policy, kPolicy);  // the page has no inline script

  std::string html(page.body.begin(), page.body.end());
  // The search is for a substring, so the rest of the markup may change freely. A browser enforces
  // the header's policy and the page's own together, so the 'self' listed only here does not widen
  // the header's connect-src.
  EXPECT_NE(html.find("connect-src 'self' ipc: http://ipc.gearloom.localhost"), std::string::npos)
      << "the page's own policy lists 'self' before ipc:";

  AssetResponse script = serve_page_request(context, "/bridge.js");
  ASSERT_TRUE(script.found);
  EXPECT_TRUE(script.content_security_policy.empty());
}

}  // namespace
}  // namespace gearloom
