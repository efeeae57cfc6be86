// The granted built-in commands, group by group, and the check of one call.
#include "shell/context/permissions.h"

#include <array>
#include <initializer_list>

#include "engine/core/fmt.h"

namespace gearloom {

namespace {

// Turns a fixed table of group and command names into a map from full command key to grants, and
// decides from such a map whether one call may run. default_permission_set walks the table and
// builds its keys with command_key; check_builtin_command looks up the key it is handed as it
// stands, so a caller must spell it the same way. A key without an entry is refused, which makes
// the table the one place where a command is opened by default.
struct GroupGrant {
  std::string_view group;
  // An initializer_list does not own its elements. The lists stay valid here because the static
  // table is initialised straight from braces, which keeps their arrays alive as long as the table
  // itself.
  std::initializer_list<std::string_view> commands;
};

// The default sets of the nine groups. The clipboard facility's default set
// is empty: the page reads and writes the clipboard only through
// clipboard_read and clipboard_write.
const std::array<GroupGrant, 9>& granted_groups() {
  // Built once, on the first call. The size must follow the rows: a tenth row would not compile,
  // while a missing one would leave an empty group that grants nothing.
  static const std::array<GroupGrant, 9> groups = {{
      {"path",
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
        "is_absolute"}},
      {"event", {"listen", "unlisten", "emit", "emit_to"}},
      {"window", {"get_all_windows",    "scale_factor",
                  "inner_position",     "outer_position",
                  "inner_size",         "outer_size",
                  "is_fullscreen",      "is_minimized",
                  "is_maximized",       "is_focused",
                  "is_decorated",       "is_resizable",
                  "is_maximizable",     "is_minimizable",
                  "is_closable",        "is_visible",
                  "is_enabled",         "title",
                  "current_monitor",    "primary_monitor",
                  "monitor_from_point", "available_monitors",
                  "cursor_position",    "theme",
                  "is_always_on_top",   "activity_name",
                  "scene_identifier",   "internal_toggle_maximize"}},
      {"webview",
       {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      {"app",
       {"version", "name", "shell_version", "identifier", "bundle_type", "register_listener",
        "remove_listener", "supports_multiple_windows"}},
      {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"resources", {"close"}},
      {"menu",
       {"new",
        "append",
        "prepend",
        "insert",
        "remove",
        "remove_at",
        "items",
        "get",
        "popup",
        "create_default",
        "set_as_app_menu",
        "set_as_window_menu",
        "text",
        "set_text",
        "is_enabled",
        "set_enabled",
        "set_accelerator",
        "set_as_windows_menu_for_nsapp",
        "set_as_help_menu_for_nsapp",
        "is_checked",
        "set_checked",
        "set_icon"}},
      {"tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
        "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template",
        "set_show_menu_on_left_click"}},
  }};
  return groups;
}

// The group is part of the key so that equal command names stay apart: "new" becomes
// "plugin:image|new", "plugin:menu|new" and "plugin:tray|new".
std::string command_key(std::string_view group, std::string_view command) {
  std::string key = "plugin:";
  key.append(group);
  key.push_back('|');
  key.append(command);
  return key;
}

}  // namespace

PermissionSet default_permission_set() {
  PermissionSet permissions;
  for (const GroupGrant& grant : granted_groups()) {
    for (std::string_view command : grant.commands) {
      // The first use of a key creates its empty list. A name entered twice in the table would
      // only add a second, equal grant.
      permissions[command_key(grant.group, command)].push_back(Grant{});
    }
  }
  return permissions;
}

std::optional<std::string> check_builtin_command(const PermissionSet& permissions,
                                                 std::string_view key,
                                                 std::string_view window_label, bool own_page) {
  auto found = permissions.find(key);
  if (found != permissions.end()) {
    for (const Grant& grant : found->second) {
      // One grant must satisfy both conditions by itself. With the default grant, "main" showing a
      // remote page is refused, and so is one of our own pages in another window.
      if ((own_page || !grant.own_pages_only) && grant.window_label == window_label) {
        return std::nullopt;
      }
    }
  }
  // An unknown key and a known key without a fitting grant get the same text.
  return fill("Command {} not allowed by ACL", {key});
}

}  // namespace gearloom
