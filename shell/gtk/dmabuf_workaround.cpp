// Workaround: keeps WebKitGTK's DMA-BUF renderer off unless the rider chose
// (see dmabuf_workaround.h for why and when to delete it).
#include "shell/gtk/dmabuf_workaround.h"

#include <cstdlib>

namespace gearloom {

void disable_dmabuf_renderer_unless_set() {
  // The last argument 0 keeps a value the rider already set, even an empty one.
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

}  // namespace gearloom
