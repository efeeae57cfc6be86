// Server settings aimed at the loopback fakes, and the token pair the fake
// accounts server answers a sign-in or a renewal with.
#pragma once

#include <string>

#include "net/server_settings.h"
#include "tests/net/fake_server.h"

namespace gearloom::testing {

// Sends the accounts calls to `accounts` and the tuning calls to `tune`, and
// lets their loopback http through; the deadlines and the extra CA stay.
inline void aim_at(ServerSettings& settings, const FakeServer& accounts, const FakeServer& tune) {
  settings.accounts_base = accounts.base();
  settings.tune_base = tune.base();
  settings.allow_loopback_http = true;
}

// Default settings with every call sent to `server`.
inline ServerSettings settings_for(const FakeServer& server) {
  ServerSettings settings;
  aim_at(settings, server, server);
  return settings;
}

// {"access_token":ACCESS,"access_expires_at":1,"refresh_token":REFRESH,
// "refresh_expires_at":2}, with `more` (",NAME:VALUE...") before the brace.
inline std::string pair_text(const std::string& access, const std::string& refresh,
                             const std::string& more = "") {
  return R"({"access_token":")" + access + R"(","access_expires_at":1,"refresh_token":")" +
         refresh + R"(","refresh_expires_at":2)" + more + "}";
}

}  // namespace gearloom::testing
