// The managed states of signing in: `Auth` holds the signed-in session (the
// token pair and the account it belongs to, kept across renewals) and the
// count of sign-in cancels that e-mail sign-ins check; `Social` holds the cancel flag
// of a waiting browser sign-in and a sign-in that waits for the rider to
// accept the terms. Every run starts signed out with nothing pending.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/core/json.h"
#include "net/oauth.h"
#include "net/sign_in_outcome.h"

namespace gearloom {

struct SignedInSession {
  TokenPair tokens;
  Json account;  // the account as the accounts server described it
};

struct Auth {
  std::mutex lock;
  std::optional<SignedInSession> session;
  // Bumped by every change of `session` (sign-in, renewal, sign-out), so a
  // renewal can tell whether the session it started from is still the one
  // held.
  std::uint64_t changes = 0;
  // Bumped by every `sign_in_cancel`: an e-mail sign-in that saw another
  // count when it began was cancelled, and drops the pair it gets.
  std::uint64_t cancels = 0;
};

struct Social {
  // Shared by reference with a running browser sign-in, which reads it while
  // it waits; set by `sign_in_cancel`.
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::mutex lock;
  std::optional<PendingSocialSignIn> pending;
};

}  // namespace gearloom
