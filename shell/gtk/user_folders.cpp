// The per-user folders of the desktop front, from GLib's XDG lookups.
#include "shell/gtk/user_folders.h"

#include <glib.h>

#include <string>

namespace gearloom {

std::filesystem::path application_data_folder_of(std::string_view identifier) {
  return std::filesystem::path(g_get_user_data_dir()) / std::string(identifier);
}

std::filesystem::path web_profile_data_folder_of(std::string_view identifier) {
  return std::filesystem::path(g_get_user_data_dir()) / (std::string(identifier) + ".webview");
}

std::filesystem::path web_profile_cache_folder_of(std::string_view identifier) {
  return std::filesystem::path(g_get_user_cache_dir()) / std::string(identifier);
}

}  // namespace gearloom
