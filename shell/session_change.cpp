// Changing the signed-in session.
#include "shell/session_change.h"

#include <mutex>

#include "shell/refresh_token.h"

namespace gearloom {

namespace {

// Replaces, clears or reads the session under the lock in Auth, and raises the change counter in
// the same locked step. The account name skips a key whose value is not text, so a null
// "display_name" falls through to "name".
std::string account_name(const Json& account) {
  if (!account.is_object()) return "";
  for (const char* key : {"display_name", "name"}) {
    auto it = account.find(key);
    if (it != account.end() && it->is_string()) return it->get<std::string>();
  }
  return "";
}

}  // namespace

void begin_session(Auth& auth, Platform& platform, SignedInSession session) {
  std::lock_guard<std::mutex> hold(auth.lock);
  // Must come before the move below, which may leave session.tokens empty.
  store_refresh_token(platform, session.tokens);
  auth.session = std::move(session);
  ++auth.changes;
}

void end_session(Auth& auth, Platform& platform) {
  std::lock_guard<std::mutex> hold(auth.lock);
  auth.session.reset();
  // Counted even when nobody was signed in.
  ++auth.changes;
  store_refresh_token(platform, std::nullopt);
}

Json account_facts(Auth& auth) {
  std::lock_guard<std::mutex> hold(auth.lock);
  if (!auth.session) return Json{{"name", ""}, {"signed_in", false}};
  return Json{{"name", account_name(auth.session->account)}, {"signed_in", true}};
}

}  // namespace gearloom
