// A command core on the in-memory desktop with its sign-in at hand: aimed at
// loopback fakes, a session begun without the server, and the token pair the
// shell holds and the refresh token it stored, to look at after a command.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "shell/account/auth_state.h"
#include "shell/account/session_change.h"
#include "tests/net/server_fakes.h"
#include "tests/shell/shell_fixture.h"

namespace gearloom {

class AuthFixture : public ShellFixture {
 protected:
  void point_at(const testing::FakeServer& accounts, const testing::FakeServer& tune) {
    testing::aim_at(app.server, accounts, tune);
  }
  void point_at(const testing::FakeServer& server) { point_at(server, server); }

  void sign_in_as(const std::string& access, const std::string& refresh) {
    begin_session(states.get<Auth>(), platform,
                  SignedInSession{TokenPair{access, 1, refresh, 2}, Json{{"name", "N"}}});
  }

  std::optional<TokenPair> held_pair() {
    Auth& auth = states.get<Auth>();
    std::lock_guard<std::mutex> hold(auth.lock);
    if (!auth.session) return std::nullopt;
    return auth.session->tokens;
  }

  // The refresh token in the desktop's credential store, if any.
  std::optional<std::string> stored() {
    static const std::pair<std::string, std::string> kEntry{"Corvantis.Gearloom", "refresh"};
    auto entries = platform.credentials();
    auto it = entries.find(kEntry);
    if (it == entries.end()) return std::nullopt;
    return it->second;
  }
};

}  // namespace gearloom
