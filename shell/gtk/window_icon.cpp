// The window icon: our PNG mark decoded through a GdkPixbufLoader.
#include "shell/gtk/window_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

namespace gearloom {

// Turns PNG bytes into tightly packed RGBA rows. The bytes pass through a loader that always
// yields an alpha channel, then a check of the pixel layout, then a row-by-row copy into a
// WindowIcon that no longer depends on GdkPixbuf. A failure at any stage gives no icon, and the
// GdkPixbuf objects are released on those paths too.
extern const unsigned char window_icon_png_data[];
extern const std::size_t window_icon_png_size;

namespace {

// The loader's image with an alpha channel, or null; the caller owns it.
GdkPixbuf* load_pixbuf(const unsigned char* bytes, std::size_t size) {
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
  if (loader == nullptr) {
    g_clear_error(&error);
    return nullptr;
  }
  bool written = gdk_pixbuf_loader_write(loader, bytes, size, &error);
  // A loader must be closed before its last reference goes, even after a failed write. The error
  // slot is passed only if the write succeeded, because a GError that is already set must not be
  // set again.
  bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
  g_clear_error(&error);
  GdkPixbuf* image = (written && closed) ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // The loader owns `image`, while gdk_pixbuf_add_alpha returns a new pixbuf, which is why the
  // result outlives the unref below. Pixels without alpha become opaque.
  GdkPixbuf* with_alpha = image != nullptr ? gdk_pixbuf_add_alpha(image, FALSE, 0, 0, 0) : nullptr;
  g_object_unref(loader);
  return with_alpha;
}

// Copies the rows without their padding. GdkPixbuf keeps straight alpha.
WindowIcon copy_rows(GdkPixbuf* image) {
  WindowIcon icon;
  icon.width = gdk_pixbuf_get_width(image);
  icon.height = gdk_pixbuf_get_height(image);
  const int stride = gdk_pixbuf_get_rowstride(image);
  // A row 256 pixels wide takes 1024 bytes here, while `stride` may be larger. Widening before
  // multiplying keeps the arithmetic out of int.
  const std::size_t row_bytes = static_cast<std::size_t>(icon.width) * 4;
  const guint8* pixels = gdk_pixbuf_read_pixels(image);
  icon.rgba.resize(row_bytes * static_cast<std::size_t>(icon.height));
  for (int y = 0; y < icon.height; ++y) {
    std::memcpy(icon.rgba.data() + row_bytes * y, pixels + static_cast<std::size_t>(stride) * y,
                row_bytes);
  }
  return icon;
}

// copy_rows relies on this layout: it reads exactly four bytes per pixel.
bool is_rgba8(GdkPixbuf* image) {
  return gdk_pixbuf_get_colorspace(image) == GDK_COLORSPACE_RGB &&
         gdk_pixbuf_get_bits_per_sample(image) == 8 && gdk_pixbuf_get_n_channels(image) == 4 &&
         gdk_pixbuf_get_has_alpha(image) && gdk_pixbuf_get_width(image) > 0 &&
         gdk_pixbuf_get_height(image) > 0;
}

}  // namespace

std::optional<WindowIcon> decode_png_icon(const unsigned char* bytes, std::size_t size) {
  if (bytes == nullptr || size == 0) return std::nullopt;
  GdkPixbuf* image = load_pixbuf(bytes, size);
  if (image == nullptr) return std::nullopt;
  std::optional<WindowIcon> icon;
  if (is_rgba8(image)) icon = copy_rows(image);
  g_object_unref(image);
  return icon;
}

std::optional<WindowIcon> decode_window_icon() {
  return decode_png_icon(window_icon_png_data, window_icon_png_size);
}

}  // namespace gearloom
