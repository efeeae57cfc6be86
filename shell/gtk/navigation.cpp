// Where the web view may go: only our own page.
#include "shell/gtk/navigation.h"

#include <string>

#include "shell/context/app_context.h"

namespace gearloom {
namespace {

const char* request_uri(WebKitURIRequest* request) {
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr ? uri : "";
}

// A link, a form, a script's location change or a file dropped outside the
// page's drop zone (file://): allowed only to our own page.
void decide_navigation(WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(decision);
  WebKitPolicyDecision* base = WEBKIT_POLICY_DECISION(decision);
  if (is_own_page_uri(request_uri(webkit_navigation_action_get_request(action)))) {
    webkit_policy_decision_use(base);
  } else {
    webkit_policy_decision_ignore(base);
  }
}

// A response of another origin is never shown; one of ours is shown only
// when the web view can display it (never a download).
void decide_response(WebKitResponsePolicyDecision* decision) {
  WebKitPolicyDecision* base = WEBKIT_POLICY_DECISION(decision);
  const bool own =
      is_own_page_uri(request_uri(webkit_response_policy_decision_get_request(decision)));
  if (own && webkit_response_policy_decision_is_mime_type_supported(decision)) {
    webkit_policy_decision_use(base);
  } else {
    webkit_policy_decision_ignore(base);
  }
}

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      decide_navigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      break;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      decide_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
      break;
    default:  // a new window, and anything a later WebKit adds
      webkit_policy_decision_ignore(decision);
      break;
  }
  return TRUE;
}

GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace

bool is_own_page_uri(std::string_view uri) {
  return uri.starts_with(std::string(kPageOrigin) + "/");
}

void restrict_navigation(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(refuse_new_view), nullptr);
}

}  // namespace gearloom
