// Changing the signed-in session. Each change bumps `Auth::changes` and
// queues its credential call while it holds the `Auth` lock, so the stored
// refresh token follows the session's order; the credential call itself
// only queues (the desktop runs it later, one at a time, in order).
// A sign-in cancel is counted under the same lock, so an e-mail sign-in
// checks for it and begins its session in one step.
#pragma once

#include <cstdint>

#include "shell/account/auth_state.h"
#include "shell/platform/platform.h"

namespace gearloom {

// Signs in (or replaces the session) and stores the refresh token.
void begin_session(Auth& auth, Platform& platform, SignedInSession session);

// The count of sign-in cancels so far, taken when an e-mail sign-in begins.
std::uint64_t sign_in_cancels(Auth& auth);

// Whether a cancel came since the count `seen` was taken.
bool sign_in_cancelled(Auth& auth, std::uint64_t seen);

// Marks every e-mail sign-in under way as cancelled.
void cancel_sign_ins(Auth& auth);

// begin_session for an e-mail sign-in that began at the count `seen`, in one
// hold of the lock with the check: when a cancel came since, nothing is held
// or stored and the answer is false.
bool begin_session_unless_cancelled(Auth& auth, Platform& platform, SignedInSession session,
                                    std::uint64_t seen);

// Signs out and removes the stored refresh token (also when signed out).
void end_session(Auth& auth, Platform& platform);

// end_session for a session the server refused, when `Auth` still holds the
// one numbered `changes`; a session begun or renewed since stays. Answers
// whether it ended.
bool end_refused_session(Auth& auth, Platform& platform, std::uint64_t changes);

// The account facts of the "state" snapshot: {"name": text, "signed_in":
// bool}; the name is the account's text "display_name", else "name", else "",
// made fit to show (at most 300 characters, no control characters).
Json account_facts(Auth& auth);

}  // namespace gearloom
