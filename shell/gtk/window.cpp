// The native window "main".
#include "shell/gtk/window.h"

#include <cmath>

namespace gearloom {
namespace {

// Builds the top-level window from its record. The caller looks up the record, hands it to
// create_main_window with a web view and an optional icon, then calls show_main_window. Sizes,
// flags and the maximized or fullscreen wish are applied while the window is still hidden, so they
// shape its first appearance. Sizes in the record are fractional logical pixels and are rounded to
// the nearest whole one, so 799.5 becomes 800.
int pixels(double logical) { return static_cast<int>(std::lround(logical)); }

// g_bytes_new copies the pixels, and the pixbuf and then the window take references of their own,
// so both local references are dropped here. The rows must be tightly packed, four bytes per
// pixel.
void set_icon(GtkWindow* window, const WindowIcon& icon) {
  GBytes* rgba = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* image = gdk_pixbuf_new_from_bytes(rgba, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                               icon.height, icon.width * 4);
  g_bytes_unref(rgba);
  gtk_window_set_icon(window, image);
  g_object_unref(image);
}

// The window can never be shrunk below the record's minimum: the hint tells
// the window manager, and the web view's size request holds it in GTK's own
// layout (a window is never allocated less than its child requests).
void set_minimum_size(GtkWindow* window, WebKitWebView* view, const WindowRecord& record) {
  // A minimum in just one direction is enough to go on.
  if (record.min_width <= 0 && record.min_height <= 0) return;
  GdkGeometry geometry{};
  geometry.min_width = pixels(record.min_width);
  geometry.min_height = pixels(record.min_height);
  gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_widget_set_size_request(GTK_WIDGET(view), geometry.min_width, geometry.min_height);
}

void apply_record(GtkWindow* window, const WindowRecord& record) {
  gtk_window_set_title(window, record.title.c_str());
  gtk_window_set_default_size(window, pixels(record.width), pixels(record.height));
  gtk_window_set_resizable(window, record.resizable);
  gtk_window_set_decorated(window, record.decorations);
  gtk_window_set_deletable(window, record.closable);
  gtk_window_set_keep_above(window, record.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, record.skip_taskbar);
  if (record.maximized) gtk_window_maximize(window);
  if (record.fullscreen) gtk_window_fullscreen(window);
}

}  // namespace

// The pointer leads into `context.windows`, so the context must outlive its use. The first match
// wins.
Result<const WindowRecord*> find_main_window_record(const AppContext& context) {
  for (const WindowRecord& record : context.windows) {
    if (record.label == "main") return &record;
  }
  return make_error("the application context has no window \"main\"");
}

GtkWindow* create_main_window(const WindowRecord& record, const std::optional<WindowIcon>& icon,
                              WebKitWebView* view) {
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  apply_record(window, record);
  set_minimum_size(window, view, record);
  if (icon) set_icon(window, *icon);
  // The container takes over the view's floating reference, so the window now keeps the view
  // alive.
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  return window;
}

void show_main_window(GtkWindow* window, const WindowRecord& record) {
  if (!record.visible) return;
  // The view has not been shown by this code either, hence show_all rather than showing the window
  // alone.
  gtk_widget_show_all(GTK_WIDGET(window));
  if (record.focused) gtk_window_present(window);
}

}  // namespace gearloom
