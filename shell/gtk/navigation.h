// Where the web view may go: only our own page. Every other navigation, new
// window and foreign response is refused; nothing is loaded from the network.
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

namespace gearloom {

// Whether `uri` is a page of our own origin (gearloom://app/...).
bool is_own_page_uri(std::string_view uri);

// Connects the policy handlers to `view`.
void restrict_navigation(WebKitWebView* view);

}  // namespace gearloom
