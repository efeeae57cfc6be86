// The "ipc" scheme of the real window: checking, reading and answering the
// page's invocations sent as POST requests.
#include "shell/gtk/ipc_scheme.h"

#include <libsoup/soup.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/request_json.h"
#include "shell/gtk/main_thread.h"
#include "shell/invoke/ipc_request.h"

namespace gearloom {
namespace {

// A body is first read this much; a longer one gets kLongBodyRoom at once
// and as much again each time that fills.
constexpr std::size_t kFirstPiece = std::size_t{64} << 10;
constexpr std::size_t kLongBodyRoom = std::size_t{64} << 20;

// Holds one request until its invocation answers. Answering happens on the
// main thread; the last holder may be dropped on a worker, so the request is
// always let go on the main thread.
class PendingAnswer {
 public:
  explicit PendingAnswer(WebKitURISchemeRequest* request)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  ~PendingAnswer() {
    queue_on_main_thread([request = request_] { g_object_unref(request); });
  }
  PendingAnswer(const PendingAnswer&) = delete;
  PendingAnswer& operator=(const PendingAnswer&) = delete;

  // The envelope as the response body, readable by our page's origin only.
  void answer(const std::string& envelope) {
    if (answered_) return;
    answered_ = true;
    GBytes* bytes = g_bytes_new(envelope.data(), envelope.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(envelope.size()));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, "application/json; charset=utf-8");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", kPageOrigin);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request_, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

 private:
  WebKitURISchemeRequest* request_;
  bool answered_ = false;
};

// One request waiting for its body, or for the requests before it.
struct Waiting {
  std::shared_ptr<PendingAnswer> answer;
  Caller caller;
  InvocationText text;
  bool ready = false;
};

struct Scheme {
  InvokeRoute& route;
  WebKitWebView* view;
  std::deque<std::shared_ptr<Waiting>> waiting;
};

// Hands on, in the order they came, the requests whose bodies are read.
void hand_on_ready(Scheme& scheme) {
  while (!scheme.waiting.empty() && scheme.waiting.front()->ready) {
    std::shared_ptr<Waiting> next = std::move(scheme.waiting.front());
    scheme.waiting.pop_front();
    std::shared_ptr<PendingAnswer> answer = next->answer;
    handle_invocation(scheme.route.app, scheme.route.context, scheme.route.key, next->caller,
                      std::move(next->text),
                      [answer](std::string envelope) { answer->answer(envelope); });
  }
}

// The body's bytes as an invocation's text, read on a GIO worker thread;
// empty when the stream fails.
struct BodyRead {
  GInputStream* stream;
  InvocationText text;
};

void read_body(GTask* task, gpointer, gpointer task_data, GCancellable*) {
  auto* read = static_cast<BodyRead*>(task_data);
  TextGatherer gathered;
  while (true) {
    // A body longer than its first piece is a log's: its room is reserved
    // at once, and only the pages written are ever touched.
    const std::size_t want =
        gathered.size() < kFirstPiece ? kFirstPiece - gathered.size() : kLongBodyRoom;
    char* room = gathered.room(want);
    if (room == nullptr) break;
    const gssize got = g_input_stream_read(read->stream, room, want, nullptr, nullptr);
    if (got < 0) break;
    if (got == 0) {
      read->text = gathered.take();
      break;
    }
    gathered.wrote(static_cast<std::size_t>(got));
  }
  g_task_return_boolean(task, TRUE);
}

void delete_body_read(gpointer data) { delete static_cast<BodyRead*>(data); }

struct ReadDone {
  Scheme* scheme;
  std::shared_ptr<Waiting> waiting;
};

void body_read(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ReadDone> done(static_cast<ReadDone*>(data));
  auto* read = static_cast<BodyRead*>(g_task_get_task_data(G_TASK(result)));
  g_object_unref(read->stream);  // on the main thread, as WebKit's objects must be
  read->stream = nullptr;
  done->waiting->text = std::move(read->text);
  done->waiting->ready = true;
  hand_on_ready(*done->scheme);
}

std::optional<std::string_view> header_of(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* value = headers != nullptr ? soup_message_headers_get_one(headers, name) : nullptr;
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

Caller describe_request(WebKitURISchemeRequest* request, WebKitWebView* view) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* view_uri = webkit_web_view_get_uri(view);
  return describe_ipc_caller(IpcRequestFacts{
      method != nullptr ? method : "", uri != nullptr ? uri : "", header_of(request, "Origin"),
      webkit_uri_scheme_request_get_web_view(request) == view,
      view_uri != nullptr ? view_uri : ""});
}

// A request from elsewhere is answered (with the refusal) without its body
// being read.
void receive_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* scheme = static_cast<Scheme*>(data);
  auto waiting = std::make_shared<Waiting>();
  waiting->answer = std::make_shared<PendingAnswer>(request);
  waiting->caller = describe_request(request, scheme->view);
  scheme->waiting.push_back(waiting);
  GInputStream* body =
      waiting->caller.own_page ? webkit_uri_scheme_request_get_http_body(request) : nullptr;
  if (body == nullptr) {
    waiting->ready = true;
    return hand_on_ready(*scheme);
  }
  auto* read = new BodyRead{body, InvocationText()};
  GTask* task = g_task_new(nullptr, nullptr, body_read, new ReadDone{scheme, waiting});
  g_task_set_task_data(task, read, delete_body_read);
  g_task_run_in_thread(task, read_body);
  g_object_unref(task);
}

}  // namespace

void register_ipc_scheme(WebKitWebContext* web_context, WebKitWebView* view, InvokeRoute& route) {
  // Lives as long as the context, which is kept for the whole process.
  auto* scheme = new Scheme{route, view, {}};
  webkit_web_context_register_uri_scheme(web_context, kIpcScheme, receive_request, scheme, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kIpcScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kIpcScheme);
}

}  // namespace gearloom
