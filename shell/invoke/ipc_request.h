// The invoke road over the shell's "ipc" scheme: the page's injected script
// POSTs an invocation's JSON text to kIpcInvokeUri and reads the reply
// envelope as the response body. The text then reaches the shell as UTF-8
// bytes that a worker reads, never as a script value that the main thread
// must convert (a log import's text is tens of MB).
//
// A request speaks for our page only when it is a POST to exactly
// kIpcInvokeUri, its Origin is kPageOrigin, it comes from the window's own
// web view and that view shows our page; any other request is answered with
// the same refusal as a script message from elsewhere, and runs nothing.
#pragma once

#include <optional>
#include <string_view>

#include "shell/invoke/invoke.h"

namespace gearloom {

inline constexpr const char* kIpcScheme = "ipc";
inline constexpr const char* kIpcInvokeUri = "ipc://localhost/invoke";

// What the web view tells about one request on the scheme.
struct IpcRequestFacts {
  std::string_view method;
  std::string_view uri;
  std::optional<std::string_view> origin;  // the Origin header, when sent
  bool from_window_view = false;           // the request's web view is the window's
  std::string_view view_uri;               // the address that view shows
};

// Who the request speaks for: our page's top frame in the window "main", or
// a caller that handle_invocation refuses.
Caller describe_ipc_caller(const IpcRequestFacts& facts);

}  // namespace gearloom
