// Workaround: keeps WebKitGTK's DMA-BUF renderer off unless the rider chose.
// Why: with some GPU drivers WebKitGTK 2.42 and later paints a blank window
// through its DMA-BUF renderer. Delete this file (and its call in run.cpp)
// once the oldest WebKitGTK we support renders reliably with those drivers.
#pragma once

namespace gearloom {

// Sets WEBKIT_DISABLE_DMABUF_RENDERER=1 for this process when the
// environment does not already hold the variable. Call before any WebKit
// object exists.
void disable_dmabuf_renderer_unless_set();

}  // namespace gearloom
