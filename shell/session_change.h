// Changing the signed-in session. Each change bumps `Auth::changes` and
// queues its credential call while it holds the `Auth` lock, so the stored
// refresh token follows the session's order; the credential call itself
// only queues (the desktop runs it later, one at a time, in order).
#pragma once

#include "shell/auth_state.h"
#include "shell/platform.h"

namespace gearloom {

// Signs in (or replaces the session) and stores the refresh token.
void begin_session(Auth& auth, Platform& platform, SignedInSession session);

// Signs out and removes the stored refresh token (also when signed out).
void end_session(Auth& auth, Platform& platform);

// The account facts of the "state" snapshot: {"name": text, "signed_in":
// bool}; the name is the account's text "display_name", else "name", else "".
Json account_facts(Auth& auth);

}  // namespace gearloom
