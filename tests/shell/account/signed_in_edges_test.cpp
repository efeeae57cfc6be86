// The account and Garage requests of the commands against fakes that
// misbehave: a kept-alive connection that dies under a renewal or a Garage
// write (the request still reaches the server once), a token pair that
// would split a header line, and a refusal whose message is huge or full of
// control characters.
#include <gtest/gtest.h>

#include "net/server_calls.h"
#include "shell/account/session_renewal.h"
#include "tests/shell/auth_fixture.h"

namespace gearloom {
namespace {

using testing::FakeServer;
using testing::pair_text;
using testing::ScriptedReply;

const std::string kEdgesLogin = "/wp-json/corvantis/v1/auth/login";
const std::string kEdgesRefresh = "/wp-json/corvantis/v1/auth/refresh";
const std::string kEdgesMe = "/wp-json/corvantis/v1/me";
const std::string kEdgesGarage = "/wp-json/corvantis/v1/garage";

ScriptedReply hang_up() {
  ScriptedReply reply;
  reply.close_unanswered = true;
  return reply;
}

class SignedInEdges : public AuthFixture {
 protected:
  SignedInEdges() {
    server.keep_connections_open();
    point_at(server);
  }
  FakeServer server;
};

TEST_F(SignedInEdges, ARenewalOnADeadConnectionReachesTheServerOnce) {
  server.script("GET", kEdgesGarage, {401, "{}"});
  server.script("POST", kEdgesRefresh, hang_up());
  sign_in_as("A1", "R1");
  CommandReply reply = call("garage_pull");
  EXPECT_FALSE(reply.ok());
  EXPECT_EQ(reply.text, "network");
  EXPECT_EQ(server.requests_to(kEdgesRefresh).size(), 1u);
  EXPECT_EQ(held_pair()->refresh_token, "R1");
}

TEST_F(SignedInEdges, AGarageWriteRetriedAfterARenewalIsSentOnceMore) {
  server.script("PUT", kEdgesGarage, {401, "{}"});
  server.script("PUT", kEdgesGarage, hang_up());
  server.script("POST", kEdgesRefresh, {200, pair_text("A2", "R2")});
  sign_in_as("A1", "R1");
  Result<Json> written =
      call_with_renewal(states.get<Auth>(), platform, app.server,
                        [](ServerClient& client, const std::string& access) {
                          return put_remote_garage(client, access, Json{{"bikes", Json::array()}});
                        });
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "network");
  EXPECT_EQ(server.requests_to(kEdgesGarage).size(), 2u);  // the refused one and one retry
  EXPECT_EQ(server.requests_to(kEdgesRefresh).size(), 1u);
}

TEST_F(SignedInEdges, ASignInWhoseTokensWouldSplitAHeaderKeepsNothing) {
  for (const std::string& access :
       {std::string("ACC\\r\\nX-Injected: evil"), std::string("ACC\\nX-Injected: evil")}) {
    FakeServer fake;
    app.server.accounts_base = fake.base();
    fake.script("POST", kEdgesLogin, {200, pair_text(access, "R1")});
    fake.script("GET", kEdgesMe, {200, R"({"name":"N"})"});
    CommandReply reply = call("sign_in", {{"email", "e"}, {"password", "p"}});
    EXPECT_FALSE(reply.ok()) << access;
    EXPECT_EQ(reply.text, "Unexpected sign-in response") << access;
    EXPECT_TRUE(fake.requests_to(kEdgesMe).empty()) << access;
    EXPECT_FALSE(held_pair()) << access;
    EXPECT_FALSE(stored()) << access;
  }
  // A renewal answering such a pair leaves the old one where it was.
  point_at(server);
  server.script("GET", kEdgesGarage, {401, "{}"});
  server.script("POST", kEdgesRefresh, {200, pair_text("A2", "R2\\r\\nX-Injected: evil")});
  sign_in_as("A1", "R1");
  EXPECT_EQ(call("garage_pull").text, "Unexpected refresh response");
  EXPECT_EQ(held_pair()->refresh_token, "R1");
  EXPECT_EQ(stored(), "R1");
  EXPECT_EQ(server.requests_to(kEdgesGarage).size(), 1u);
}

TEST_F(SignedInEdges, ARefusedSignInShowsABoundedCleanMessage) {
  server.script("POST", kEdgesLogin,
                {401, R"({"message":")" + std::string(10u << 20, 'm') + R"("})"});
  CommandReply reply = call("sign_in", {{"email", "e"}, {"password", "p"}});
  EXPECT_FALSE(reply.ok());
  EXPECT_TRUE(reply.text == std::string(300, 'm') + "\xE2\x80\xA6") << reply.text.size();

  FakeServer fake;
  app.server.accounts_base = fake.base();
  fake.script("POST", kEdgesLogin, {403, R"({"message":"line1\nline2\r\n\u0000\u001b[31m"})"});
  reply = call("sign_in", {{"email", "e"}, {"password", "p"}});
  EXPECT_EQ(reply.text, "line1 line2    [31m");
}

}  // namespace
}  // namespace gearloom
