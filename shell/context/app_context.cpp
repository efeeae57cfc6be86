// The application context: identity, the one window, the page's security.
#include "shell/context/app_context.h"

#include <string>

namespace gearloom {

namespace {

// Builds the fixed start-up description of the application and serves page requests with it.
// build_app_context fills in identity, the single window, the page policy and the default
// permissions. serve_page_request then hands the stored bundle and policy to serve_asset for each
// path.
AppIdentity make_identity() {
  return AppIdentity{
      .product_name = "Corvantis Gearloom",
      .version = "0.1.3",
      .identifier = kAppIdentifier,
      .description =
          "Corvantis Gearloom (Windows v1). Never flashes the ECU, never writes bin files.",
      .short_name = "gearloom",
      .authors = "",
  };
}

WindowRecord make_main_window() {
  WindowRecord window;
  window.label = "main";
  window.page = "index.html";
  window.title = "Corvantis Gearloom";
  window.width = 1440;
  window.height = 900;
  window.min_width = 1100;
  window.min_height = 700;
  return window;
}

std::string make_content_policy() {
  // No script-src is listed, so scripts fall under default-src until serve_asset adds a script-src
  // holding the page's hashes.
  return std::string(
             "default-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; "
             "img-src 'self' data:; connect-src ipc: ") +
         kIpcOrigin;
}

}  // namespace

AppContext build_app_context(const AssetBundle& assets) {
  AppContext context;
  context.identity = make_identity();
  context.windows.push_back(make_main_window());
  context.security.content_policy = make_content_policy();
  context.security.freeze_prototype = false;
  context.security.permissions = default_permission_set();
  // Only the address is kept, so the bundle must outlive the context and its copies.
  context.assets = &assets;
  return context;
}

AssetResponse serve_page_request(const AppContext& context, std::string_view request_path) {
  return serve_asset(*context.assets, request_path, context.security.content_policy);
}

}  // namespace gearloom
