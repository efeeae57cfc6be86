// The command channel of the real window. The page's promise always resolves
// with the reply envelope text; the injected script turns an error envelope
// into a rejection with the plain text, so nothing is rejected here.
#include "shell/gtk/ipc.h"

#include <memory>
#include <string>

#include "shell/gtk/main_thread.h"
#include "shell/gtk/message_caller.h"
#include "shell/gtk/message_text.h"
#include "shell/invoke/page_scripts.h"

namespace gearloom {
namespace {

struct HandlerData {
  InvokeRoute& route;
  WebKitWebView* view;
  MessageTexts texts;
};

// Holds the page's pending promise until the command answers. Answering
// happens on the main thread; the last holder may be dropped on a worker, so
// the WebKit objects are always let go on the main thread.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    queue_on_main_thread([reply = reply_, context = context_] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(const std::string& envelope) {
    GBytes* bytes = g_bytes_new(envelope.data(), envelope.size());
    JSCValue* value = jsc_value_new_string_from_bytes(context_, bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// The message's text is converted to UTF-8 in pieces, at idle turns of the
// main loop after WebKit has let go of the message (MessageTexts), and then
// handed to the command core.
gboolean receive_invocation(WebKitUserContentManager*, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer user_data) {
  auto* data = static_cast<HandlerData*>(user_data);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  const Caller caller = describe_message_caller(data->view);
  InvokeRoute* route = &data->route;
  data->texts.add(value, [route, caller, pending](InvocationText text) {
    handle_invocation(route->app, route->context, route->key, caller, std::move(text),
                      [pending](std::string envelope) { pending->answer(envelope); });
  });
  return TRUE;
}

void delete_handler_data(gpointer data, GClosure*) { delete static_cast<HandlerData*>(data); }

}  // namespace

void connect_invoke_handler(WebKitUserContentManager* manager, WebKitWebView* view,
                            InvokeRoute& route) {
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager, kInvokeHandlerName, nullptr);
  const std::string signal =
      std::string("script-message-with-reply-received::") + kInvokeHandlerName;
  g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(receive_invocation),
                        new HandlerData{route, view, {}}, delete_handler_data, GConnectFlags(0));
}

}  // namespace gearloom
