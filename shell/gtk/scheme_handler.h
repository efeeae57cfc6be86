// The app-local scheme: every gearloom:// request is answered from the
// bundle built into the executable, never from disk.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>

#include "shell/context/app_context.h"

namespace gearloom {

struct PageUri {
  std::string host;
  std::string path;  // as written in the address: query and fragment excluded
};

// Splits "gearloom://HOST/PATH?QUERY#FRAGMENT"; none for another scheme.
std::optional<PageUri> split_page_uri(std::string_view uri);

// Serves the scheme in `web_context` from `context`, which must outlive it.
void register_page_scheme(WebKitWebContext* web_context, const AppContext& context);

}  // namespace gearloom
