// Changing the signed-in session.
#include "shell/account/session_change.h"

#include <mutex>

#include "engine/core/sha256.h"
#include "shell/account/account_identity.h"
#include "shell/account/refresh_token.h"

namespace gearloom {

namespace {

// The change of begin_session; the caller holds the lock.
void hold_session(Auth& auth, Platform& platform, SignedInSession session) {
  store_refresh_token(platform, session.tokens);
  auth.session = std::move(session);
  ++auth.changes;
}

// The change of end_session; the caller holds the lock.
void drop_session(Auth& auth, Platform& platform) {
  auth.session.reset();
  ++auth.changes;
  store_refresh_token(platform, std::nullopt);
}

}  // namespace

void begin_session(Auth& auth, Platform& platform, SignedInSession session) {
  std::lock_guard<std::mutex> hold(auth.lock);
  hold_session(auth, platform, std::move(session));
}

std::uint64_t sign_in_cancels(Auth& auth) {
  std::lock_guard<std::mutex> hold(auth.lock);
  return auth.cancels;
}

bool sign_in_cancelled(Auth& auth, std::uint64_t seen) { return sign_in_cancels(auth) != seen; }

void cancel_sign_ins(Auth& auth) {
  std::lock_guard<std::mutex> hold(auth.lock);
  ++auth.cancels;
}

bool begin_session_unless_cancelled(Auth& auth, Platform& platform, SignedInSession session,
                                    std::uint64_t seen) {
  std::lock_guard<std::mutex> hold(auth.lock);
  if (auth.cancels != seen) return false;
  hold_session(auth, platform, std::move(session));
  return true;
}

void end_session(Auth& auth, Platform& platform) {
  std::lock_guard<std::mutex> hold(auth.lock);
  drop_session(auth, platform);
}

bool end_refused_session(Auth& auth, Platform& platform, std::uint64_t changes) {
  std::lock_guard<std::mutex> hold(auth.lock);
  if (!auth.session || auth.changes != changes) return false;
  drop_session(auth, platform);
  return true;
}

Json account_facts(Auth& auth) {
  std::lock_guard<std::mutex> hold(auth.lock);
  if (!auth.session) return Json{{"name", ""}, {"signed_in", false}, {"key", ""}};
  // The page tells accounts apart by "key": the SHA-256 of the identity the
  // Garage keeps its changes under, so that no e-mail goes to it in the clear.
  return Json{{"name", account_display_name(auth.session->account)},
              {"signed_in", true},
              {"key", sha256_hex(account_key(auth.session->account))}};
}

}  // namespace gearloom
