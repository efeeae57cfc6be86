// Workaround: who sent a script message, as far as WebKitGTK lets us know
// (see message_caller.h for why and when to delete it).
#include "shell/gtk/message_caller.h"

#include "shell/gtk/navigation.h"

namespace gearloom {

Caller describe_message_caller(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  const bool own_page = uri != nullptr && is_own_page_uri(uri);
  return Caller{"main", own_page, own_page};
}

}  // namespace gearloom
