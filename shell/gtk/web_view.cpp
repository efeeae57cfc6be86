// The web view of the window "main".
#include "shell/gtk/web_view.h"

#include <string>

#include "shell/gtk/ipc_scheme.h"
#include "shell/gtk/navigation.h"
#include "shell/gtk/scheme_handler.h"
#include "shell/gtk/user_folders.h"
#include "shell/invoke/page_scripts.h"

namespace gearloom {
namespace {

// Invocations travel over the "ipc" scheme, whose body reaches the shell as
// UTF-8 bytes read on a worker; the script message handler stays as the road
// of a view that does not offer the scheme.
constexpr bool kOffersIpcScheme = true;

// A persistent profile beside the application data folder, or one that
// lives only for the run.
WebKitWebsiteDataManager* create_profile(const WindowRecord& record, const AppIdentity& identity) {
  if (!record.persistent_profile) return webkit_website_data_manager_new_ephemeral();
  const std::string data = web_profile_data_folder_of(identity.identifier).string();
  const std::string cache = web_profile_cache_folder_of(identity.identifier).string();
  return webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                         "base-cache-directory", cache.c_str(), nullptr);
}

WebKitWebContext* create_web_context(const WindowRecord& record, const AppContext& context) {
  WebKitWebsiteDataManager* profile = create_profile(record, context.identity);
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(profile);
  g_object_unref(profile);
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_page_scheme(web_context, context);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
  return web_context;
}

// Plugins and Java no longer exist in this WebKit, so there is nothing to
// switch off for them. Zoom has no built-in hot keys here, and none is added.
WebKitSettings* create_settings() {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_zoom_text_only(settings, FALSE);
#ifdef NDEBUG
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#else
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
  return settings;
}

void add_page_script(WebKitUserContentManager* manager, const std::string& source) {
  static const char* const kOwnPagesOnly[] = {"gearloom://*/*", nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kOwnPagesOnly, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

WebKitUserContentManager* create_user_content(const InvokeKey& key) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  add_page_script(manager, shell_api_script(key, window_post_function(kOffersIpcScheme)));
  add_page_script(manager, clipboard_api_script());
  return manager;
}

}  // namespace

WebKitWebView* create_web_view(const WindowRecord& record, InvokeRoute& route) {
  WebKitWebContext* web_context = create_web_context(record, route.context);
  WebKitUserContentManager* manager = create_user_content(route.key);
  WebKitSettings* settings = create_settings();
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                   "user-content-manager", manager, "settings", settings, nullptr));
  g_object_unref(settings);
  // The web context is kept for the whole process: the scheme it serves
  // must answer as long as any view may ask.
  connect_invoke_handler(manager, view, route);
  if (kOffersIpcScheme) register_ipc_scheme(web_context, view, route);
  g_object_unref(manager);
  restrict_navigation(view);
  return view;
}

void load_own_page(WebKitWebView* view, const WindowRecord& record) {
  const std::string uri = std::string(kPageOrigin) + "/" + record.page;
  webkit_web_view_load_uri(view, uri.c_str());
}

}  // namespace gearloom
