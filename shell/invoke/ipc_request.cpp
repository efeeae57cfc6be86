// Deciding whom a request on the shell's "ipc" scheme speaks for.
#include "shell/invoke/ipc_request.h"

#include <string>

#include "shell/context/app_context.h"

namespace gearloom {

Caller describe_ipc_caller(const IpcRequestFacts& facts) {
  const bool own_page = facts.from_window_view && facts.method == "POST" &&
                        facts.uri == kIpcInvokeUri && facts.origin == kPageOrigin &&
                        facts.view_uri.starts_with(std::string(kPageOrigin) + "/");
  // The injected script, the only holder of the key, runs in the top frame
  // of our page alone.
  return Caller{"main", own_page, own_page};
}

}  // namespace gearloom
