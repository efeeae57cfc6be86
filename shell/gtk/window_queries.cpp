// Answers the built-in window group's queries about the GTK window "main".
// Sizes and positions are physical pixels: GTK's logical pixels times the
// window's scale factor.
#include "shell/gtk/window_queries.h"

#include <map>
#include <string>

namespace gearloom {
namespace {

using Query = Json (*)(GtkWindow*);

int scale_of(GtkWindow* window) { return gtk_widget_get_scale_factor(GTK_WIDGET(window)); }

// Takes logical pixels: 800 by 600 at scale 2 answers width 1600 and height 1200.
Json size_json(int width, int height, int scale) {
  return Json{{"height", height * scale}, {"width", width * scale}};
}

Json position_json(int x, int y, int scale) { return Json{{"x", x * scale}, {"y", y * scale}}; }

// The frame includes the window manager's decorations and is in root window coordinates. Before
// the window is realized it has no GdkWindow, so the fallback gives the size without decorations
// and leaves the position at 0, 0.
GdkRectangle frame_of(GtkWindow* window) {
  GdkRectangle frame{0, 0, 0, 0};
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  if (surface != nullptr) {
    gdk_window_get_frame_extents(surface, &frame);
  } else {
    gtk_window_get_size(window, &frame.width, &frame.height);
  }
  return frame;
}

// A window that is not yet realized has no state bits, so the answer is false.
bool has_state(GtkWindow* window, GdkWindowState state) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  return surface != nullptr && (gdk_window_get_state(surface) & state) != 0;
}

Json inner_size(GtkWindow* window) {
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  return size_json(width, height, scale_of(window));
}

Json outer_size(GtkWindow* window) {
  GdkRectangle frame = frame_of(window);
  return size_json(frame.width, frame.height, scale_of(window));
}

// The origin of the window's own surface, without the frame that outer_position counts. It stays
// 0, 0 until the window is realized.
Json inner_position(GtkWindow* window) {
  int x = 0, y = 0;
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  if (surface != nullptr) gdk_window_get_origin(surface, &x, &y);
  return position_json(x, y, scale_of(window));
}

Json outer_position(GtkWindow* window) {
  GdkRectangle frame = frame_of(window);
  return position_json(frame.x, frame.y, scale_of(window));
}

// GTK's factor is a whole number; the cast makes the JSON value a floating-point one.
Json scale_factor(GtkWindow* window) { return Json(static_cast<double>(scale_of(window))); }

// GTK returns null for a window whose title was never set, and a std::string must not be built
// from null.
Json title(GtkWindow* window) {
  const char* text = gtk_window_get_title(window);
  return Json(std::string(text != nullptr ? text : ""));
}

Json is_fullscreen(GtkWindow* window) { return has_state(window, GDK_WINDOW_STATE_FULLSCREEN); }
Json is_minimized(GtkWindow* window) { return has_state(window, GDK_WINDOW_STATE_ICONIFIED); }
// gboolean is an int, so the comparison with FALSE is what makes the JSON value true or false
// instead of 1 or 0. The queries below do the same.
Json is_maximized(GtkWindow* window) { return gtk_window_is_maximized(window) != FALSE; }
Json is_focused(GtkWindow* window) { return gtk_window_is_active(window) != FALSE; }
Json is_decorated(GtkWindow* window) { return gtk_window_get_decorated(window) != FALSE; }
Json is_resizable(GtkWindow* window) { return gtk_window_get_resizable(window) != FALSE; }
// GTK has no separate maximize switch: a window that resizes can maximize.
Json is_maximizable(GtkWindow* window) { return gtk_window_get_resizable(window) != FALSE; }
// A normal top-level window can always be minimized through its window manager.
Json is_minimizable(GtkWindow*) { return true; }
Json is_closable(GtkWindow* window) { return gtk_window_get_deletable(window) != FALSE; }
// Tells whether the widget is marked as shown, so a minimized window still counts as visible.
Json is_visible(GtkWindow* window) { return gtk_widget_is_visible(GTK_WIDGET(window)) != FALSE; }
Json is_enabled(GtkWindow* window) { return gtk_widget_is_sensitive(GTK_WIDGET(window)) != FALSE; }

// Reads the application's dark preference, not the name of the GTK theme. Without a default
// settings object the answer is "light".
Json theme(GtkWindow*) {
  gboolean prefer_dark = FALSE;
  GtkSettings* settings = gtk_settings_get_default();
  if (settings != nullptr) {
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, nullptr);
  }
  return Json(prefer_dark ? "dark" : "light");
}

// The window manager carries out the request later, so an is_maximized query sent straight
// afterwards may still give the old state.
Json toggle_maximize(GtkWindow* window) {
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
  // JSON null is a real answer, unlike the empty optional that means there is no such query.
  return Json(nullptr);
}

// Built once, on the first call. The keys are views of string literals, which last as long as the
// program, and carry no group prefix. A new query needs a function of the Query type and a row
// here.
const std::map<std::string_view, Query>& query_table() {
  static const std::map<std::string_view, Query> table = {
      {"inner_size", inner_size},
      {"outer_size", outer_size},
      {"inner_position", inner_position},
      {"outer_position", outer_position},
      {"scale_factor", scale_factor},
      {"title", title},
      {"is_fullscreen", is_fullscreen},
      {"is_minimized", is_minimized},
      {"is_maximized", is_maximized},
      {"is_focused", is_focused},
      {"is_decorated", is_decorated},
      {"is_resizable", is_resizable},
      {"is_maximizable", is_maximizable},
      {"is_minimizable", is_minimizable},
      {"is_closable", is_closable},
      {"is_visible", is_visible},
      {"is_enabled", is_enabled},
      {"theme", theme},
      {"internal_toggle_maximize", toggle_maximize},
  };
  return table;
}

}  // namespace

// A null window gives the same empty result as an unknown command, so the query functions can rely
// on a window being there.
std::optional<Json> answer_window_query(GtkWindow* window, std::string_view command) {
  const auto& table = query_table();
  auto it = table.find(command);
  if (window == nullptr || it == table.end()) return std::nullopt;
  return it->second(window);
}

}  // namespace gearloom
