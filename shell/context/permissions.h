// The page permissions of the shell's built-in commands. A built-in command
// is named "plugin:GROUP|COMMAND"; it runs only when its key is granted to
// the calling window ("main") for our own pages. The program's own
// seventeen commands are not checked here.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gearloom {

struct Grant {
  bool own_pages_only = true;         // never a remote page
  std::string window_label = "main";  // a literal label, no wildcard
};

using PermissionSet = std::map<std::string, std::vector<Grant>, std::less<>>;

// The grant: the default sets of the groups path, event, window, webview,
// app, image, resources, menu and tray, bound to the window "main".
PermissionSet default_permission_set();

// None when the call is allowed; else "Command {} not allowed by ACL" with
// the command key.
std::optional<std::string> check_builtin_command(const PermissionSet& permissions,
                                                 std::string_view key,
                                                 std::string_view window_label, bool own_page);

}  // namespace gearloom
