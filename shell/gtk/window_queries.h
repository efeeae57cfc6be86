// Answers the built-in window group's queries about the GTK window "main".
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string_view>

#include "engine/core/json.h"

namespace gearloom {

// The answer to `command` ("inner_size", "title", "is_maximized", ...), or
// none when there is no such query. "internal_toggle_maximize" toggles the
// window and answers null. Main thread only.
std::optional<Json> answer_window_query(GtkWindow* window, std::string_view command);

}  // namespace gearloom
