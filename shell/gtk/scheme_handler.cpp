// The app-local scheme: answers gearloom://app/ requests from the bundle, with
// the page's content-security policy as a response header.
#include "shell/gtk/scheme_handler.h"

#include <libsoup/soup.h>

#include <utility>
#include <vector>

namespace gearloom {
namespace {

// The host our page is served from ("app" of kPageOrigin).
constexpr std::string_view kPageHost = "app";

GQuark page_scheme_error_quark() { return g_quark_from_static_string("gearloom-page-scheme"); }

// Fails the load instead of sending a response: 404 is only the GError's code, not an HTTP status
// the page could read.
void refuse(WebKitURISchemeRequest* request, const std::string& message) {
  GError* error = g_error_new_literal(page_scheme_error_quark(), 404, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void free_body(gpointer body) { delete static_cast<std::vector<unsigned char>*>(body); }

// The body as a stream that owns it.
GInputStream* stream_body(std::vector<unsigned char> body) {
  // The vector moves to the heap so that its bytes stay in place after this call. The GBytes
  // points into them without a copy, and free_body deletes the vector once the last reference is
  // gone.
  auto* owned = new std::vector<unsigned char>(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(), free_body, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  return stream;
}

void finish_with_asset(WebKitURISchemeRequest* request, AssetResponse asset) {
  // Taken before the body is moved away on the next line.
  const auto length = static_cast<gint64>(asset.body.size());
  GInputStream* stream = stream_body(std::move(asset.body));
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, asset.content_type.c_str());
  if (!asset.content_security_policy.empty()) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy",
                                asset.content_security_policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void answer_page_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& context = *static_cast<const AppContext*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<PageUri> parts = split_page_uri(uri != nullptr ? uri : "");
  if (!parts || parts->host != kPageHost) {
    refuse(request, "asset not found: " + (parts ? parts->path : std::string()));
    return;
  }
  AssetResponse asset = serve_page_request(context, parts->path);
  if (!asset.found) {
    refuse(request, asset.error);
    return;
  }
  finish_with_asset(request, std::move(asset));
}

}  // namespace

std::optional<PageUri> split_page_uri(std::string_view uri) {
  const std::string prefix = std::string(kPageScheme) + "://";
  if (!uri.starts_with(prefix)) return std::nullopt;
  std::string_view rest = uri.substr(prefix.size());
  // Cut before the slash is looked for, so that one inside the query cannot start the path:
  // "app?x=/y" gives host "app" and path "/".
  rest = rest.substr(0, rest.find_first_of("?#"));
  const std::size_t slash = rest.find('/');
  PageUri parts;
  parts.host = std::string(rest.substr(0, slash));
  parts.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  return parts;
}

void register_page_scheme(WebKitWebContext* web_context, const AppContext& context) {
  // The cast only fits the context through the gpointer parameter; answer_page_request reads it as
  // const again. With no destroy function given, WebKit never frees it.
  webkit_web_context_register_uri_scheme(web_context, kPageScheme, answer_page_request,
                                         const_cast<AppContext*>(&context), nullptr);
}

}  // namespace gearloom
