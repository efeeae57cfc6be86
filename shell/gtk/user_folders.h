// The per-user folders of the desktop front: the application data folder and
// the web view's profile, which lives beside it (never inside it).
#pragma once

#include <filesystem>
#include <string_view>

namespace gearloom {

// XDG_DATA_HOME (default ~/.local/share) joined with `identifier`.
std::filesystem::path application_data_folder_of(std::string_view identifier);

// XDG_DATA_HOME joined with `identifier` + ".webview".
std::filesystem::path web_profile_data_folder_of(std::string_view identifier);

// XDG_CACHE_HOME (default ~/.cache) joined with `identifier`.
std::filesystem::path web_profile_cache_folder_of(std::string_view identifier);

}  // namespace gearloom
