// The window icon: our PNG mark, built into the executable, decoded into
// straight-alpha RGBA rows.
#pragma once

#include <cstddef>
#include <optional>

#include "shell/context/app_context.h"

namespace gearloom {

// The built-in 256 px mark; none when it does not decode (start-up goes on
// without an icon). Safe off the main thread: it touches no GTK object.
std::optional<WindowIcon> decode_window_icon();

// Decodes any PNG image; none when the bytes are not a decodable image.
std::optional<WindowIcon> decode_png_icon(const unsigned char* bytes, std::size_t size);

}  // namespace gearloom
