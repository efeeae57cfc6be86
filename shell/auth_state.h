// The managed states of signing in: `Auth` holds the signed-in session (the
// token pair and the account it belongs to); `Social` holds the cancel flag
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

namespace gearloom {

struct TokenPair {
  std::string access_token;
  std::int64_t access_expires_unix = 0;
  std::string refresh_token;
  std::int64_t refresh_expires_unix = 0;
};

struct SignedInSession {
  TokenPair tokens;
  Json account;  // the account as the accounts server described it
};

struct Auth {
  std::mutex lock;
  std::optional<SignedInSession> session;
};

struct PendingSocialSignIn {
  std::string provider;
  std::string id_token;
  std::string nonce;
  std::int64_t started_unix = 0;
};

struct Social {
  // Shared by reference with a running browser sign-in, which reads it while
  // it waits; set by `sign_in_cancel`.
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::mutex lock;
  std::optional<PendingSocialSignIn> pending;
};

}  // namespace gearloom
