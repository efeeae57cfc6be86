// The browser sign-in commands end to end on the in-memory desktop: the
// fake accounts server answers the providers document and the sign-in
// calls, and the fake browser checks each authorization request and follows
// the provider's redirect to the loopback listener. These tests bind the
// fixed sign-in ports 47613 and 47614, so CTest runs them one at a time.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/core/base64.h"
#include "engine/core/sha256.h"
#include "engine/garage/garage_account.h"
#include "engine/garage/garage_response.h"
#include "net/loopback_listener.h"
#include "shell/platform/browser_open.h"
#include "shell/tuning/engine_command.h"
#include "tests/shell/auth_fixture.h"
#include "tests/sign_in/fake_browser.h"

namespace gearloom {
namespace {

using testing::BrowserVisit;
using testing::FakeBrowser;
using testing::FakeServer;
using testing::pair_text;
using testing::ScriptedReply;
using namespace std::chrono_literals;

const std::string kProviders = "/wp-json/corvantis/v1/auth/providers";
const std::string kGoogleCall = "/wp-json/corvantis/v1/auth/google";
const std::string kMe = "/wp-json/corvantis/v1/me";
const std::string kAuthorize = "/wp-json/corvantis/v1/desktop/authorize";
const std::string kTokenPath = "/wp-json/corvantis/v1/desktop/token";
const std::string kClientId = "123456-abc9.apps.googleusercontent.com";

// No "desktop" block here, so these tests exercise the direct Google route; the broker tests use
// the document below, which names an authorize path, a token path and the providers that go
// through them.
const std::string kGoogleOnly = R"({"google":{"enabled":true,"web_client_id":")" + kClientId +
                                R"("},"microsoft":{"enabled":true}})";
const std::string kBrokerToo =
    R"({"desktop":{"authorize_path":")" + kAuthorize + R"(","token_path":")" + kTokenPath +
    R"(","providers":["microsoft"]},"google":{"enabled":true,"web_client_id":")" + kClientId +
    R"("},"microsoft":{"enabled":true}})";

// Tells whether the text is exactly `length` characters of the unpadded base64url alphabet. Such
// text needs no percent-encoding, which is why the tests can splice a state or nonce into an
// expected address as it stands. An "=" of padding fails the check.
bool is_url_token(const std::string& text, std::size_t length) {
  return text.size() == length &&
         text.find_first_not_of(
             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
             std::string::npos;
}

// The state a wait expects, read back from the authorization request.
std::string state_of(const QueryParams& query) { return query.at("state"); }

// Another program listening on `port` (with the address reuse that lets it
// bind beside an earlier test's connections in TIME_WAIT).
int hold_port(std::uint16_t port) {
  // The caller owns the returned descriptor and must close it, or the port stays taken for the
  // tests that follow. A failed bind or listen marks the test as failed but still returns the
  // descriptor.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << port;
  EXPECT_EQ(::listen(fd, 1), 0);
  return fd;
}

// Aims the app at a plain fake accounts server while the fixture is constructed, so a derived
// fixture's SetUp, which runs later, can aim it elsewhere.
class SocialSignIn : public AuthFixture {
 protected:
  SocialSignIn() { point_at(server); }

  FakeServer server;
};

TEST_F(SocialSignIn, GoogleDirectFromTheBrowserToTheSession) {
  server.script("GET", kProviders, {200, kGoogleOnly});
  server.script("POST", kGoogleCall,
                {200, pair_text("A1", "R1", R"(,"account_created":false,"linked":false)")});
  server.script("GET", kMe, {200, R"({"display_name":"Dana","id":7})"});
  // Declared before the browser because its plan writes to them by reference: locals are destroyed
  // in reverse order, so they outlive the browser. The plan runs while the command is in progress,
  // so they hold the request's values once the reply is there.
  std::string state, nonce, opened;
  FakeBrowser browser(platform, [&](const std::string& url, const QueryParams& query) {
    opened = url;
    state = query.at("state");
    nonce = query.at("nonce");
    return std::optional<std::string>("state=" + state + "&id_token=a.b.c");
  });

  CommandReply reply = call("sign_in_social", {{"provider", "google"}});
  ASSERT_TRUE(reply.ok()) << reply.text;
  // Compared as text, so the order of the keys and the absence of spaces are part of what is
  // checked.
  EXPECT_EQ(reply.text,
            R"({"account_created":false,"linked":false,"me":{"display_name":"Dana","id":7},)"
            R"("provider":"google"})");

  EXPECT_TRUE(is_url_token(state, 32)) << state;
  EXPECT_TRUE(is_url_token(nonce, 32)) << nonce;
  EXPECT_NE(state, nonce);
  // The whole address is compared, so an added, missing or reordered parameter fails. The redirect
  // names port 47613, the first of the two fixed ports, with its colons and slashes
  // percent-encoded.
  EXPECT_EQ(opened, "https://accounts.google.com/o/oauth2/v2/auth?client_id=" + kClientId +
                        "&redirect_uri=http%3A%2F%2F127.0.0.1%3A47613%2Foauth%2Fgoogle"
                        "&response_type=id_token&scope=openid+email+profile&state=" +
                        state + "&nonce=" + nonce + "&prompt=select_account");
  std::vector<testing::RecordedRequest> sent = server.requests_to(kGoogleCall);
  ASSERT_EQ(sent.size(), 1u);
  // The nonce posted to the accounts server must be the very one the browser carried to Google,
  // next to the token that came back in the redirect.
  EXPECT_EQ(sent[0].body,
            R"({"client":"gearloom-win","id_token":"a.b.c","nonce":")" + nonce + "\"}");
  // The sign-in call goes out without a bearer token; the account is then read with the access
  // token that call has just returned.
  EXPECT_EQ(sent[0].header("authorization"), "");
  EXPECT_EQ(server.requests_to(kMe).at(0).header("authorization"), "Bearer A1");

  // An ASSERT, since the next lines dereference the pair. Both tokens are held in memory, but only
  // the refresh token, R1, is what the store gives back.
  ASSERT_TRUE(held_pair());
  EXPECT_EQ(held_pair()->access_token, "A1");
  EXPECT_EQ(held_pair()->refresh_token, "R1");
  EXPECT_EQ(stored(), "R1");
  CommandReply snapshot = call("engine", {{"cmd", "state"}, {"args", Json::object()}});
  // The account's key is not the bare id: for id 7 it is the SHA-256 of the text "id:7" in hex.
  EXPECT_EQ(parse_json(snapshot.text).value()["account"],
            Json({{"key", sha256_hex("id:7")}, {"name", "Dana"}, {"signed_in", true}}));

  // visits() joins the browser's threads first, so the status and the page are complete when they
  // are read.
  std::vector<BrowserVisit> visits = browser.visits();
  ASSERT_EQ(visits.size(), 1u);
  EXPECT_EQ(visits[0].status, 200);
  EXPECT_NE(visits[0].page.find("You're signed in to Gearloom"), std::string::npos);

  // The sign-in let go of its port.
  Result<LoopbackListener> again = bind_loopback({47613}, "/oauth/google");
  // Only one port is offered, so the bind cannot fall back to another and succeeds only if 47613
  // is free again.
  EXPECT_TRUE(again) << again.error();
}

TEST_F(SocialSignIn, NewRidersAcceptTheTermsFirst) {
  server.script("GET", kProviders, {200, kGoogleOnly});
  // The two replies to the same call are given in order: the first post meets the 403, the second,
  // made after the terms are accepted, gets the 201 with the tokens.
  server.script("POST", kGoogleCall, {403, R"({"code":"terms_required","message":"Terms"})"});
  server.script("POST", kGoogleCall,
                {201, pair_text("A2", "R2", R"(,"account_created":true,"linked":false)")});
  server.script("GET", kMe, {200, R"({"name":"new"})"});
  std::string nonce;
  FakeBrowser browser(platform, [&](const std::string&, const QueryParams& query) {
    nonce = query.at("nonce");
    return std::optional<std::string>("state=" + state_of(query) + "&id_token=h.p.s");
  });

  EXPECT_EQ(call("sign_in_social", {{"provider", "google"}}).text,
            R"({"needs_terms":true,"provider":"google"})");
  // Being asked for the terms is not a session yet: no pair may be held until the second call
  // succeeds.
  EXPECT_FALSE(held_pair());
  {
    // The pending sign-in is shared state, so it is read under its lock. The braces release the
    // lock before the next command is called, which could otherwise block on it.
    Social& social = states.get<Social>();
    std::lock_guard<std::mutex> hold(social.lock);
    ASSERT_TRUE(social.pending);
    EXPECT_EQ(social.pending->id_token, "h.p.s");
    EXPECT_EQ(social.pending->nonce, nonce);
  }

  EXPECT_EQ(call("sign_in_social_terms", {{"accept", true}}).text,
            R"({"account_created":true,"linked":false,"me":{"name":"new"},"provider":"google"})");
  std::vector<testing::RecordedRequest> sent = server.requests_to(kGoogleCall);
  ASSERT_EQ(sent.size(), 2u);
  // The second post repeats the kept id_token and nonce and adds accept_terms, so the rider does
  // not have to go through the browser again.
  EXPECT_EQ(sent[1].body, R"({"accept_terms":true,"client":"gearloom-win","id_token":"h.p.s",)"
                          R"("nonce":")" +
                              nonce + "\"}");
  EXPECT_EQ(held_pair()->access_token, "A2");
  EXPECT_EQ(stored(), "R2");

  // A pending sign-in 601 s old expires without a request.
  {
    Social& social = states.get<Social>();
    std::lock_guard<std::mutex> hold(social.lock);
    // Backdating the start by 601 s makes the sign-in old at once, without the test having to
    // wait.
    social.pending =
        PendingSocialSignIn{"google", "h.p.s", nonce, std::chrono::steady_clock::now() - 601s};
  }
  EXPECT_EQ(call("sign_in_social_terms", {{"accept", true}}).text,
            "That sign-in expired. Please start again.");
  // Still the two posts from before: the expired sign-in was turned down without asking the
  // server.
  EXPECT_EQ(server.requests_to(kGoogleCall).size(), 2u);
}

// A browser sign-in, straight or through the terms step, makes the Garage
// the new account's: the Garage another account pulled here, its change
// and its failed sync are not listed or counted as the new rider's.
TEST_F(SocialSignIn, TheGarageIsTheNewAccountsFromTheSignIn) {
  // The terms step first: each scripted list's last reply repeats.
  for (const bool terms : {true, false}) {
    SCOPED_TRACE(terms ? "through the terms step" : "straight");
    {
      // Sets up what Dana leaves behind: one synced bike d1, one unsent rename of it and a last
      // sync that failed. The state is reset first so that both passes start alike, and the lock
      // ends with the braces, before any command runs.
      Engine& engine = states.get<Engine>();
      std::lock_guard<std::mutex> hold(engine.lock);
      GarageState& garage = engine.state.garage;
      garage = GarageState{};
      claim_garage(garage, "id:7", "Dana");
      ASSERT_TRUE(ingest_garage_response(
          garage, Json{{"schema", "corvantis-garage-v1"}, {"bikes", {{{"id", "d1"}}}}}));
      garage.pending["d1"] = {{"bike", "name", "Dana's"}};
      garage.last_sync = Json{{"at", 5}, {"error", "signed_out"}, {"ok", false}};
    }
    server.script("GET", kProviders, {200, kGoogleOnly});
    // The terms pass queues 403 and then 200, and its 200 may still be there for the straight
    // pass, which wants a 200 anyway. In the other order a leftover 200 could be answered where
    // the terms pass needs its 403.
    if (terms) server.script("POST", kGoogleCall, {403, R"({"code":"terms_required"})"});
    server.script("POST", kGoogleCall,
                  {200, pair_text("E1", "R1", R"(,"account_created":false,"linked":false)")});
    server.script("GET", kMe, {200, R"({"display_name":"Eli","id":8})"});
    FakeBrowser browser(platform, [&](const std::string&, const QueryParams& query) {
      return std::optional<std::string>("state=" + state_of(query) + "&id_token=a.b.c");
    });
    CommandReply reply = call("sign_in_social", {{"provider", "google"}});
    // Replaces the first reply, so the check below judges the step that finishes the sign-in in
    // either pass.
    if (terms) reply = call("sign_in_social_terms", {{"accept", true}});
    ASSERT_TRUE(reply.ok()) << reply.text;
    Json eli =  // not const: a missing member reads as null
        parse_json(call("engine", {{"cmd", "state"}, {"args", Json::object()}}).text).value();
    EXPECT_EQ(eli["account"]["name"], "Eli");
    EXPECT_EQ(eli["garage_synced"], false);
    EXPECT_EQ(eli["garage_sync_failed"], false);
    EXPECT_EQ(eli["garage_unsynced"], 0);
    // Dana's unsent change is not dropped: it is listed as one change waiting under her name,
    // while Eli's own unsynced count stays 0.
    EXPECT_EQ(eli["garage_waiting"], Json::parse(R"([{"changes":1,"name":"Dana"}])"));
    const Json list =
        parse_json(call("engine", {{"cmd", "garage.remote_list"}, {"args", Json::object()}}).text)
            .value();
    EXPECT_EQ(list["bikes"], Json::array());
    // Signs Eli out so that the next pass again starts without a session.
    EXPECT_TRUE(call("sign_out").ok());
  }
}

TEST_F(SocialSignIn, GoogleRedirectsThatDoNotSignIn) {
  struct Case {
    std::string redirect;  // after "state=<the right state>"
    std::string answer;
  };
  // The state is right in every case, so the rest of the query decides. The first case carries an
  // error and a token, and the error wins. The last three have no token, a token of four dotted
  // parts instead of three, and a code, which this route does not take.
  const Case cases[] = {
      {"&error=access_denied&id_token=a.b.c", "Sign-in was cancelled."},
      {"&error=provider_in_use",
       "This Google account is connected to a different Corvantis account."},
      {"", "We couldn't verify your Google sign-in. Please try again."},
      {"&id_token=a.b.c.d", "We couldn't verify your Google sign-in. Please try again."},
      {"&code=x", "We couldn't verify your Google sign-in. Please try again."},
  };
  server.script("GET", kProviders, {200, kGoogleOnly});
  for (const Case& c : cases) {
    // A new browser for each case: its destructor joins the visit and removes the opener before
    // the next one installs its own.
    FakeBrowser browser(platform, [&](const std::string&, const QueryParams& query) {
      return std::optional<std::string>("state=" + state_of(query) + c.redirect);
    });
    EXPECT_EQ(call("sign_in_social", {{"provider", "google"}}).text, c.answer) << c.redirect;
    ASSERT_EQ(browser.visits().size(), 1u);
  }
  // None of the redirects got as far as the accounts server; each was settled from its query
  // alone.
  EXPECT_TRUE(server.requests_to(kGoogleCall).empty());
  EXPECT_FALSE(held_pair());
  EXPECT_FALSE(stored());
}

TEST_F(SocialSignIn, AnAccountThatCannotBeReadKeepsTheEarlierSession) {
  sign_in_as("A0", "R0");
  server.script("GET", kProviders, {200, kGoogleOnly});
  server.script("POST", kGoogleCall, {200, pair_text("A1", "R1")});
  // The tokens are granted but the account cannot be read with them. The new pair A1/R1 must then
  // be discarded whole, leaving A0 in memory and R0 in the store.
  server.script("GET", kMe, {401, "{}"});
  FakeBrowser browser(platform, [&](const std::string&, const QueryParams& query) {
    return std::optional<std::string>("state=" + state_of(query) + "&id_token=a.b.c");
  });
  EXPECT_EQ(call("sign_in_social", {{"provider", "google"}}).text, "signed_out");
  EXPECT_EQ(held_pair()->access_token, "A0");
  EXPECT_EQ(stored(), "R0");
}

TEST_F(SocialSignIn, AForgedStateIsRefusedAndTheWaitGoesOnUntilTheCancel) {
  server.script("GET", kProviders, {200, kGoogleOnly});
  FakeBrowser browser(platform, [&](const std::string&, const QueryParams&) {
    return std::optional<std::string>("state=forged&id_token=a.b.c");
  });
  // dispatch_command is used because this sign-in stays open: the answer comes through the
  // callback at a later time, and an empty optional means it is still waiting.
  std::optional<CommandReply> answer;
  dispatch_command(app, "sign_in_social", {{"provider", "google"}},
                   [&](CommandReply r) { answer = r; });
  drain_until([&] { return !platform.opened_urls().empty(); });
  // Waiting for the visit to end before looking at `answer` matters: by then the listener has
  // dealt with the forged redirect, refusing it with a 400.
  std::vector<BrowserVisit> visits = browser.visits();
  ASSERT_EQ(visits.size(), 1u);
  EXPECT_EQ(visits[0].status, 400);
  EXPECT_FALSE(answer);
  // The cancel command has its own reply, "null"; the waiting sign-in answers separately with
  // "cancelled", so the queue is drained until that arrives.
  EXPECT_EQ(call("sign_in_cancel").text, "null");
  drain_until([&] { return answer.has_value(); });
  EXPECT_EQ(answer->text, "cancelled");
  EXPECT_TRUE(server.requests_to(kGoogleCall).empty());
}

TEST_F(SocialSignIn, OneCancelEndsTwoWaitingSignIns) {
  server.script("GET", kProviders, {200, kGoogleOnly});
  FakeBrowser browser(platform, [](const std::string&, const QueryParams&) {
    return std::optional<std::string>();  // the rider never finishes
  });
  std::optional<CommandReply> first, second;
  dispatch_command(app, "sign_in_social", {{"provider", "google"}},
                   [&](CommandReply r) { first = r; });
  // The first sign-in must have opened its address, and so hold 47613, before the second starts;
  // that is what sends the second to 47614.
  drain_until([&] { return platform.opened_urls().size() == 1; });
  dispatch_command(app, "sign_in_social", {{"provider", "google"}},
                   [&](CommandReply r) { second = r; });
  drain_until([&] { return platform.opened_urls().size() == 2; });
  std::vector<std::string> opened = platform.opened_urls();
  EXPECT_NE(opened[0].find("127.0.0.1%3A47613"), std::string::npos);
  EXPECT_NE(opened[1].find("127.0.0.1%3A47614"), std::string::npos);

  // The waits' own limit is minutes away: only the cancel ends them now.
  call("sign_in_cancel");
  drain_until([&] { return first && second; });
  EXPECT_EQ(first->text, "cancelled");
  EXPECT_EQ(second->text, "cancelled");
}

TEST_F(SocialSignIn, PortsTakenByAnotherProgram) {
  server.script("GET", kProviders, {200, kGoogleOnly});
  server.script("POST", kGoogleCall, {200, pair_text("A", "R")});
  server.script("GET", kMe, {200, "{}"});
  FakeBrowser browser(platform, [&](const std::string&, const QueryParams& query) {
    // Checked inside the plan, which sees the request before the redirect is followed: with 47613
    // held, the sign-in must name 47614.
    EXPECT_EQ(query.at("redirect_uri"), "http://127.0.0.1:47614/oauth/google");
    return std::optional<std::string>("state=" + state_of(query) + "&id_token=a.b.c");
  });
  int first = hold_port(47613);
  EXPECT_TRUE(call("sign_in_social", {{"provider", "google"}}).ok());

  // Taken only after the first sign-in has finished, as that one needed this port itself. With
  // both ports held there is nowhere to listen.
  int second = hold_port(47614);
  EXPECT_EQ(call("sign_in_social", {{"provider", "google"}}).text,
            "Another program is using Gearloom's sign-in port. Close other Gearloom windows and "
            "try again.");
  // Still the one address from the first sign-in: the second failed before opening the browser.
  EXPECT_EQ(platform.opened_urls().size(), 1u);
  ::close(first);
  ::close(second);
}

TEST_F(SocialSignIn, ABrowserThatCannotOpenEndsTheSignIn) {
  server.script("GET", kProviders, {200, kGoogleOnly});
  // A Status that holds a text is a failure, while an empty one, as the fake browser returns,
  // means the address was opened.
  platform.set_browser_opener(
      [](const std::string&) -> Status { return std::string("no handler for https"); });
  EXPECT_EQ(call("sign_in_social", {{"provider", "google"}}).text,
            "Couldn't open your web browser.");
  platform.set_browser_opener(nullptr);
  // The listener was already bound when the browser failed to open, so this shows that the failure
  // path gives the port back too.
  EXPECT_TRUE(bind_loopback({47613}, "/oauth/google"));
}

TEST_F(SocialSignIn, RefusalsBeforeTheBrowser) {
  server.script("GET", kProviders, {200, kGoogleOnly});
  // Provider names are matched by case: "Google" is unknown, whereas "apple" is recognised and
  // gets an answer of its own.
  EXPECT_EQ(call("sign_in_social", {{"provider", "Google"}}).text, "Unknown sign-in option.");
  EXPECT_EQ(call("sign_in_social", {{"provider", "apple"}}).text,
            "Apple sign-in isn't switched on for Corvantis accounts yet. Use email and password "
            "for now.");
  // A second server whose providers document fails with 503; the app is aimed at it from here on.
  FakeServer failing;
  failing.script("GET", kProviders, {503, "{}"});
  point_at(failing);
  EXPECT_EQ(call("sign_in_social", {{"provider", "microsoft"}}).text,
            "Microsoft sign-in failed. Please try again.");
  EXPECT_TRUE(platform.opened_urls().empty());
}

// The broker route over TLS: its authorize address is on the accounts
// server, which must be https to be opened.
class BrokerSignIn : public SocialSignIn {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests may rely on the
    // certificates and the server being there.
    certificates_ = testing::make_test_certificates(folder_ / "tls");
    ASSERT_TRUE(certificates_) << "openssl could not make the test certificates";
    // Lets the app's client accept the certificate the fake server presents, which is signed by
    // the test's own authority.
    app.server.extra_ca_file = certificates_->ca.string();
    fresh_broker().script("GET", kMe, {200, R"({"name":"M"})"});
  }

  // A new TLS accounts server with the broker's providers document, aimed at.
  FakeServer& fresh_broker() {
    // emplace destroys the previous server before building the new one, so its scripts and
    // recorded requests are gone and any reference to it dangles. The app has to be aimed again,
    // at the new server's address.
    tls_server_.emplace(FakeServer::Tls{certificates_->loopback_cert, certificates_->loopback_key});
    point_at(*tls_server_);
    tls_server_->script("GET", kProviders, {200, kBrokerToo});
    return *tls_server_;
  }

  std::optional<testing::TestCertificates> certificates_;
  std::optional<FakeServer> tls_server_;
};

TEST_F(BrokerSignIn, CodeExchangeWithPkce) {
  FakeServer& tls = *tls_server_;
  tls.script("POST", kTokenPath, {200, pair_text("AB", "RB", R"(,"linked":true)")});
  std::string opened;
  QueryParams asked;
  FakeBrowser browser(platform, [&](const std::string& url, const QueryParams& query) {
    opened = url;
    asked = query;
    // The code is percent-encoded in the redirect: "C%2B1" must reach the token call as "C+1". A
    // bare "+" would be read as a space.
    return std::optional<std::string>("code=C%2B1&state=" + state_of(query));
  });

  EXPECT_EQ(call("sign_in_social", {{"provider", "microsoft"}}).text,
            R"({"account_created":false,"linked":true,"me":{"name":"M"},"provider":"microsoft"})");
  const std::string redirect_uri = asked.at("redirect_uri");
  ASSERT_TRUE(redirect_uri.starts_with("http://127.0.0.1:")) << redirect_uri;
  ASSERT_TRUE(redirect_uri.ends_with("/callback")) << redirect_uri;
  const std::string port = redirect_uri.substr(17, redirect_uri.size() - 17 - 9);
  EXPECT_EQ(opened, tls.base() + kAuthorize + "?provider=microsoft&client=gearloom-win" +
                        "&redirect_uri=http%3A%2F%2F127.0.0.1%3A" + port + "%2Fcallback" +
                        "&response_type=code&state=" + asked.at("state") + "&code_challenge=" +
                        asked.at("code_challenge") + "&code_challenge_method=S256");
  EXPECT_TRUE(is_url_token(asked.at("state"), 32));

  std::vector<testing::RecordedRequest> exchanged = tls.requests_to(kTokenPath);
  ASSERT_EQ(exchanged.size(), 1u);
  Json body = parse_json(exchanged[0].body).value();
  const std::string verifier = body.at("code_verifier").get<std::string>();
  // 43 characters is what 32 bytes take in base64url without padding.
  EXPECT_TRUE(is_url_token(verifier, 43));
  // The PKCE S256 rule: the challenge is the base64url SHA-256 of the verifier's text. The
  // browser's address shows only the challenge; the verifier first appears in the exchange,
  // proving that both come from the same program.
  EXPECT_EQ(asked.at("code_challenge"), encode_base64url(sha256_bytes(verifier)));
  EXPECT_EQ(exchanged[0].body, R"({"client":"gearloom-win","code":"C+1","code_verifier":")" +
                                   verifier +
                                   R"(","grant_type":"authorization_code",)"
                                   R"("redirect_uri":")" +
                                   redirect_uri + "\"}");
  EXPECT_EQ(held_pair()->access_token, "AB");
  EXPECT_EQ(stored(), "RB");
}

TEST_F(BrokerSignIn, RedirectsAndExchangesThatDoNotSignIn) {
  struct Case {
    std::string redirect;  // before "&state=<the right state>"
    ScriptedReply exchange;
    std::string answer;
  };
  // A description is shown for server_busy but not for access_denied, which is always a cancel.
  // Unlike on the Google route, terms_required opens no terms step here and ends the sign-in with
  // the server's message, or a general one if there is none. A 200 without tokens is also a
  // failure.
  const Case cases[] = {
      {"error=access_denied&error_description=The+user+said+no", {}, "Sign-in was cancelled."},
      {"error=server_busy&error_description=Try+again+at+noon", {}, "Try again at noon"},
      {"error=server_busy", {}, "Microsoft sign-in failed. Please try again."},
      {"id_token=a.b.c", {}, "We couldn't verify your Microsoft sign-in. Please try again."},
      {"code=c",
       {403, R"({"code":"terms_required"})"},
       "Microsoft sign-in failed. Please try again."},
      {"code=c",
       {403, R"({"code":"terms_required","message":"Accept the terms on the web"})"},
       "Accept the terms on the web"},
      {"code=c",
       {400, R"({"code":"invalid_grant","message":"bad"})"},
       "We couldn't verify your Microsoft sign-in. Please try again."},
      {"code=c", {200, "{}"}, "Unexpected sign-in response"},
  };
  for (const Case& c : cases) {
    // A new server for each case, so that no reply is left over from the last one and the count of
    // token calls starts at zero.
    fresh_broker().script("POST", kTokenPath, c.exchange);
    FakeBrowser browser(platform, [&](const std::string&, const QueryParams& query) {
      return std::optional<std::string>(c.redirect + "&state=" + state_of(query));
    });
    EXPECT_EQ(call("sign_in_social", {{"provider", "microsoft"}}).text, c.answer) << c.redirect;
    // Only a redirect with a code leads to a token call, and to just one; an error or an id_token
    // ends the sign-in before it.
    EXPECT_EQ(tls_server_->requests_to(kTokenPath).size(), c.redirect.starts_with("code") ? 1u : 0u)
        << c.redirect;
  }
  EXPECT_FALSE(held_pair());
  EXPECT_FALSE(stored());
}

}  // namespace
}  // namespace gearloom
