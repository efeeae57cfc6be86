// The account commands through dispatch_command on the in-memory desktop,
// against the loopback fake server: signing in and out with the account
// facts of "state", a cancel that drops a late pair, and the one renewal of
// a refused session.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/sha256.h"
#include "shell/account/account_identity.h"
#include "tests/shell/server_commands_fixture.h"

namespace gearloom {
namespace {

using testing::FakeServer;
using testing::pair_text;
using testing::ReplyGate;
using testing::ScriptedReply;
using namespace std::chrono_literals;

TEST_F(ServerCommands, SignInAndOutChangeTheAccountFactsOfState) {
  EXPECT_EQ(state()["account"], Json({{"key", ""}, {"name", ""}, {"signed_in", false}}));
  std::string long_refresh(1281, 'r');
  server.script("POST", kLogin, {200, pair_text("A1", long_refresh)});
  server.script("GET", kMe, {200, R"({"display_name":"Dana","name":"dana42","id":7})"});

  CommandReply reply = call("sign_in", {{"email", " A@b.C "}, {"password", "p w"}});
  ASSERT_TRUE(reply.ok()) << reply.text;
  EXPECT_EQ(reply.text, R"({"display_name":"Dana","id":7,"name":"dana42"})");
  EXPECT_EQ(state()["account"],
            Json({{"key", sha256_hex("id:7")}, {"name", "Dana"}, {"signed_in", true}}));
  EXPECT_EQ(stored(), long_refresh);  // no length limit on this desktop's store

  EXPECT_EQ(call("sign_out").text, "null");
  EXPECT_EQ(state()["account"], Json({{"key", ""}, {"name", ""}, {"signed_in", false}}));
  EXPECT_FALSE(stored());
}

// The account's name reaches the page in the sign-in's answer and in every
// "state": a /me name of 15 MiB holding an escape, a line feed and a
// right-to-left override comes to at most 300 characters, the controls as
// spaces and the override left out.
TEST_F(ServerCommands, TheAccountNameIsBoundedAndCleaned) {
  std::string name = "Da\x1b[1mna\nR\xE2\x80\xAEgnp.exe";
  const std::string shown_start = "Da [1mna Rgnp.exe";
  name.resize(std::size_t{15} << 20, 'x');
  server.script("POST", kLogin, {200, pair_text("A1", "R1")});
  server.script("GET", kMe,
                {200, write_json(Json{{"display_name", name}, {"id", 7}, {"name", "\x1b\x1b"}})});

  CommandReply reply = call("sign_in", {{"email", "e"}, {"password", "p"}});
  ASSERT_TRUE(reply.ok()) << reply.text.substr(0, 200);
  ASSERT_LT(reply.text.size(), 2000u) << "the answer carries the whole name";
  const std::string shown = shown_start + std::string(300 - shown_start.size(), 'x') + "\u2026";
  EXPECT_EQ(parse_json(reply.text).value(),
            Json({{"display_name", shown}, {"id", 7}, {"name", "  "}}));
  const Json account = state()["account"];
  ASSERT_LT(write_json(account).size(), 2000u) << "\"state\" carries the whole name";
  EXPECT_EQ(account, Json({{"key", sha256_hex("id:7")}, {"name", shown}, {"signed_in", true}}));
}

TEST_F(ServerCommands, TheAccountNameFallsBackToNameThenNothing) {
  struct Case {
    const char* account;
    const char* name;
  };
  const Case cases[] = {{R"({"name":"dana42"})", "dana42"},
                        {R"({"display_name":5,"name":"n"})", "n"},
                        {R"({"display_name":null})", ""},
                        {"null", ""},
                        {"{\"name\":\"\xE2\x80\xAE"
                         "a\\nb\"}",
                         "a b"},
                        {"[1]", ""}};
  for (const Case& c : cases) {
    begin_session(states.get<Auth>(), platform,
                  SignedInSession{TokenPair{}, parse_json(c.account).value()});
    const Json facts = state()["account"];
    EXPECT_EQ(facts, Json({{"key", sha256_hex(account_key(parse_json(c.account).value()))},
                           {"name", c.name},
                           {"signed_in", true}}))
        << c.account;
  }
}

// The page tells accounts apart by the account facts' "key": two accounts,
// one known by its id and one by its e-mail, get keys of their own, and
// neither key shows the address.
TEST_F(ServerCommands, EachAccountHasAKeyOfItsOwnThatHidesItsAddress) {
  const char* accounts[] = {R"({"id":7,"email":"dana@example.com"})",
                            R"({"id":8,"email":"dana@example.com"})",
                            R"({"email":"Eli@Example.com"})"};
  std::vector<std::string> keys;
  for (const char* account : accounts) {
    begin_session(states.get<Auth>(), platform,
                  SignedInSession{TokenPair{}, parse_json(account).value()});
    const std::string key = state()["account"]["key"].get<std::string>();
    EXPECT_EQ(key.size(), 64u) << account;
    EXPECT_EQ(key.find('@'), std::string::npos) << account;
    EXPECT_EQ(key.find("example"), std::string::npos) << account;
    EXPECT_EQ(key, state()["account"]["key"].get<std::string>()) << "the key stays: " << account;
    keys.push_back(key);
  }
  EXPECT_NE(keys[0], keys[1]);
  EXPECT_NE(keys[1], keys[2]);
  EXPECT_NE(keys[0], keys[2]);
}

TEST_F(ServerCommands, AFailedSignInKeepsTheSessionAndTheStore) {
  sign_in_as("A0", "R0");
  server.script("POST", kLogin, {200, pair_text("A1", "R1")});
  server.script("GET", kMe, {401, "{}"});
  EXPECT_EQ(call("sign_in", {{"email", "e"}, {"password", "p"}}).text, "signed_out");
  EXPECT_EQ(held_pair()->access_token, "A0");
  EXPECT_EQ(stored(), "R0");
}

// A cancel that comes while an e-mail sign-in waits on the server (its
// login or its account read) ends it with "cancelled": the pair that comes
// later is dropped, so the session held before stays and nothing is stored;
// one login went out. A sign-in begun after the cancel is not touched by it.
TEST_F(ServerCommands, ACancelDropsTheLatePairOfAnEmailSignIn) {
  struct Case {
    const char* name;
    bool signed_in_before;
    bool hold_login;  // else the account read waits
    ScriptedReply login;
  };
  const Case cases[] = {
      {"login held", false, true, {200, pair_text("A1", "R1")}},
      {"account read held", true, false, {200, pair_text("A1", "R1")}},
      {"refusal held", false, true, {401, R"({"message":"Wrong password"})"}},
  };
  const std::string account = R"({"display_name":"Dana"})";
  for (const Case& c : cases) {
    FakeServer fake;
    app.server.accounts_base = fake.base();
    end_session(states.get<Auth>(), platform);
    if (c.signed_in_before) sign_in_as("A0", "R0");
    const auto gate = std::make_shared<ReplyGate>();
    ScriptedReply held_login = c.login;
    ScriptedReply held_account{200, account};
    (c.hold_login ? held_login : held_account).gate = gate;
    fake.script("POST", kLogin, held_login);
    fake.script("POST", kLogin, {200, pair_text("A2", "R2")});
    fake.script("GET", kMe, held_account);
    fake.script("GET", kMe, {200, account});

    std::optional<CommandReply> answer;
    dispatch_command(app, "sign_in", {{"email", "e"}, {"password", "p"}},
                     [&](CommandReply r) { answer = r; });
    ASSERT_TRUE(fake.wait_for_requests(c.hold_login ? 1 : 2)) << c.name;
    EXPECT_EQ(call("sign_in_cancel").text, "null");
    gate->open();
    drain_until([&] { return answer.has_value(); });
    EXPECT_EQ(answer->text, "cancelled") << c.name;
    EXPECT_EQ(held_pair() ? held_pair()->access_token : "none", c.signed_in_before ? "A0" : "none")
        << c.name;
    EXPECT_EQ(stored().value_or("none"), c.signed_in_before ? "R0" : "none") << c.name;
    EXPECT_EQ(fake.requests_to(kLogin).size(), 1u) << c.name;

    CommandReply again = call("sign_in", {{"email", "e"}, {"password", "p"}});
    EXPECT_EQ(again.text, account) << c.name;
    EXPECT_EQ(held_pair() ? held_pair()->access_token : "none", "A2") << c.name;
    EXPECT_EQ(stored().value_or("none"), "R2") << c.name;
  }
}

TEST_F(ServerCommands, RenewalOfARefusedSession) {
  struct Case {
    const char* name;
    std::vector<ScriptedReply> fetches;
    ScriptedReply refresh;
    const char* answer_start;
    const char* held_access;
    const char* stored_refresh;
    std::size_t refreshes;
  };
  const std::string doc = garage_text(Json::array());
  const Case cases[] = {
      {"renewed", {{401, "{}"}, {200, doc}}, {200, pair_text("A2", "R2")}, "{", "A2", "R2", 1},
      // A refused renewal, or a renewed pair refused at once, signs out:
      // nothing is held or stored, so "state" says signed out too.
      {"refused renewal", {{401, "{}"}}, {401, "{}"}, "signed_out", "none", "none", 1},
      // A renewal the server could not answer refused nothing: the session
      // stays for a later try.
      {"renewal failing", {{401, "{}"}}, {500, ""}, "refresh http 500", "A1", "R1", 1},
      {"renewal forbidden", {{401, "{}"}}, {403, "{}"}, "refresh http 403", "A1", "R1", 1},
      {"renewal not found", {{401, "{}"}}, {404, "{}"}, "refresh http 404", "A1", "R1", 1},
      {"renewal timed out", {{401, "{}"}}, {408, ""}, "refresh http 408", "A1", "R1", 1},
      {"renewal rate-limited", {{401, "{}"}}, {429, "{}"}, "refresh http 429", "A1", "R1", 1},
      {"renewal redirected",
       {{401, "{}"}},
       {302, "", {"Location: https://elsewhere.example/"}},
       "refresh http 302",
       "A1",
       "R1",
       1},
      {"renewal bad request", {{401, "{}"}}, {400, "{}"}, "signed_out", "none", "none", 1},
      {"odd renewal", {{401, "{}"}}, {200, "{}"}, "Unexpected refresh response", "A1", "R1", 1},
      {"retry refused",
       {{401, "{}"}},
       {200, pair_text("A2", "R2")},
       "signed_out",
       "none",
       "none",
       1},
      {"not a refusal",
       {{500, "{}"}},
       {200, pair_text("A2", "R2")},
       "garage http 500",
       "A1",
       "R1",
       0},
  };
  for (const Case& c : cases) {
    FakeServer fake;
    app.server.accounts_base = fake.base();
    for (const ScriptedReply& fetch : c.fetches) fake.script("GET", kGarage, fetch);
    fake.script("POST", kRefresh, c.refresh);
    sign_in_as("A1", "R1");
    CommandReply reply = call("garage_pull");
    EXPECT_TRUE(reply.text.starts_with(c.answer_start)) << c.name << ": " << reply.text;
    EXPECT_EQ(held_pair() ? held_pair()->access_token : "none", c.held_access) << c.name;
    EXPECT_EQ(stored().value_or("none"), c.stored_refresh) << c.name;
    EXPECT_EQ(state()["account"]["signed_in"], std::string(c.held_access) != "none") << c.name;
    std::size_t refreshes = 0;
    std::vector<std::string> bearers;
    for (const auto& request : fake.requests()) {
      if (request.path == kRefresh) {
        ++refreshes;
        EXPECT_EQ(request.body, R"({"refresh_token":"R1"})");
      } else {
        bearers.push_back(request.header("authorization"));
      }
    }
    EXPECT_EQ(refreshes, c.refreshes) << c.name;
    EXPECT_EQ(bearers.front(), "Bearer A1") << c.name;
    if (refreshes == 1 && c.fetches.size() > 1) {
      EXPECT_EQ(bearers.back(), "Bearer A2");
    }
  }
}

TEST_F(ServerCommands, ASignOutDuringARenewalWins) {
  server.script("GET", kGarage, {401, "{}"});
  ScriptedReply held{200, pair_text("A2", "R2")};
  held.head_delay = 800ms;
  server.script("POST", kRefresh, held);
  sign_in_as("A1", "R1");

  std::optional<CommandReply> answer;
  dispatch_command(app, "garage_pull", Json::object(), [&](CommandReply r) { answer = r; });
  ASSERT_TRUE(server.wait_for_requests(2));  // the renewal is on its way
  EXPECT_EQ(call("sign_out").text, "null");
  drain_until([&] { return answer.has_value(); });
  EXPECT_EQ(answer->text, "signed_out");
  EXPECT_FALSE(held_pair());
  EXPECT_FALSE(stored());
  EXPECT_EQ(server.requests().size(), 2u);  // no retry
}

// A renewal refused while the rider signed in again: the new session is not
// the one refused, so it stays.
TEST_F(ServerCommands, ARefusedRenewalLeavesASignInMadeMeanwhile) {
  server.script("GET", kGarage, {401, "{}"});
  ScriptedReply held{401, "{}"};
  held.head_delay = 800ms;
  server.script("POST", kRefresh, held);
  sign_in_as("A1", "R1");

  std::optional<CommandReply> answer;
  dispatch_command(app, "garage_pull", Json::object(), [&](CommandReply r) { answer = r; });
  ASSERT_TRUE(server.wait_for_requests(2));
  sign_in_as("B1", "S1");
  drain_until([&] { return answer.has_value(); });
  EXPECT_EQ(answer->text, "signed_out");
  EXPECT_EQ(held_pair()->access_token, "B1");
  EXPECT_EQ(stored(), "S1");
  EXPECT_EQ(state()["account"]["signed_in"], true);
}

TEST_F(ServerCommands, ASessionReplacedDuringARenewalIsKeptAndUsed) {
  server.script("GET", kGarage, {401, "{}"});
  server.script("GET", kGarage, {200, garage_text(Json::array())});
  ScriptedReply held{200, pair_text("A2", "R2")};
  held.head_delay = 800ms;
  server.script("POST", kRefresh, held);
  sign_in_as("A1", "R1");

  std::optional<CommandReply> answer;
  dispatch_command(app, "garage_pull", Json::object(), [&](CommandReply r) { answer = r; });
  ASSERT_TRUE(server.wait_for_requests(2));
  sign_in_as("B1", "S1");  // another sign-in meanwhile
  drain_until([&] { return answer.has_value(); });
  EXPECT_TRUE(answer->ok()) << answer->text;
  EXPECT_EQ(held_pair()->access_token, "B1");
  EXPECT_EQ(stored(), "S1");
  EXPECT_EQ(server.requests().back().header("authorization"), "Bearer B1");
}

}  // namespace
}  // namespace gearloom
