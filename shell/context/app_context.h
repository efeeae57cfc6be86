// The application context: everything the desktop shell needs to know
// before its window opens, fixed at build time and built once at start-up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/context/assets.h"
#include "shell/context/permissions.h"

namespace gearloom {

struct AppIdentity {
  std::string product_name;  // "Corvantis Gearloom"
  std::string version;       // "0.1.3"
  std::string identifier;    // "com.ventrisk.corvantis.gearloom"
  std::string description;
  std::string short_name;  // "gearloom"
  std::string authors;
};

// Sizes are logical pixels.
struct WindowRecord {
  std::string label;  // "main"
  std::string page;   // "index.html"
  std::string title;
  double width = 0, height = 0;
  double min_width = 0, min_height = 0;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool fullscreen = false, maximized = false, focused = true, visible = true;
  bool decorations = true, transparent = false, always_on_top = false;
  bool skip_taskbar = false;
  bool native_file_drop = false;  // files dropped on the page reach the page
  bool persistent_profile = true;
  bool zoom_hotkeys = false, browser_extensions = false, autofill = true;
};

struct WindowIcon {
  std::vector<std::uint8_t> rgba;  // top-down rows of RGBA pixels
  int width = 0, height = 0;
};

struct PageSecurity {
  std::string content_policy;  // five directives joined by "; "
  bool freeze_prototype = false;
  PermissionSet permissions;
};

struct AppContext {
  AppIdentity identity;
  std::vector<WindowRecord> windows;  // exactly one: "main"
  PageSecurity security;
  std::optional<WindowIcon> icon;  // filled by the desktop front
  const AssetBundle* assets = nullptr;
};

// The app-local scheme the page is served from, and the host name of the
// command channel's http form in the policy's connect-src.
inline constexpr const char* kPageScheme = "gearloom";
inline constexpr const char* kPageOrigin = "gearloom://app";
inline constexpr const char* kIpcOrigin = "http://ipc.gearloom.localhost";

// The application identifier; it also names the per-user data folder.
inline constexpr const char* kAppIdentifier = "com.ventrisk.corvantis.gearloom";

AppContext build_app_context(const AssetBundle& assets);

// The policy header of a served HTML page (see serve_asset).
AssetResponse serve_page_request(const AppContext& context, std::string_view request_path);

}  // namespace gearloom
