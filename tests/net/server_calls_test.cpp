// The server client against the loopback fake server: the request bytes,
// the status and body rules of each call, the token readers, and the
// transport (deadlines, refused connections, TLS, redirects, a server that
// hangs up during a large upload).
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

#include "net/oauth.h"
#include "net/server_calls.h"
#include "tests/net/server_fakes.h"

namespace gearloom {
namespace {

using testing::FakeServer;
using testing::pair_text;
using testing::ScriptedReply;
using testing::settings_for;
using namespace std::chrono_literals;

// The same constants script the fake server and search its recorded requests, so a route the
// client stops using shows up as a failing answer or an empty request list.
const std::string kMe = "/wp-json/corvantis/v1/me";
const std::string kToken = "/wp-json/corvantis/v1/community/token";
const std::string kLogin = "/wp-json/corvantis/v1/auth/login";
const std::string kRefresh = "/wp-json/corvantis/v1/auth/refresh";
const std::string kGarage = "/wp-json/corvantis/v1/garage";
// The object form of a token pair; the readers also take the array form ["A2",10,"R2",20]. A2 and
// R2 differ from the tokens the tests send themselves (t, A1, R1), so an answer naming them can
// only have come from this reply.
const char* kPair =
    R"({"access_token":"A2","access_expires_at":10,"refresh_token":"R2","refresh_expires_at":20})";

// The result is unwrapped without a look at its error, so pass only settings that a client can be
// built from.
ServerClient client_for(const ServerSettings& settings) {
  return std::move(build_http_client(settings)).value();
}

// Folds success and failure into one string, so that a table can hold both kinds of answer. The
// "ok " prefix keeps them apart: a reply read as JSON null gives "ok null", a refused token gives
// "signed_out".
std::string answer_text(const Result<Json>& result) {
  return result ? "ok " + write_json(result.value()) : result.error();
}

TEST(ServerRequests, CarryTheExactHeadersAndBodies) {
  FakeServer server;
  server.script("POST", kLogin, {200, kPair});
  server.script("GET", kMe, {200, R"({"name":"Rider"})"});
  server.script("PUT", kGarage, {200, "{}"});
  ServerSettings settings = settings_for(server);

  // One call, two requests: the login, then an account read with the token just received. The
  // blanks and capitals in the address have to arrive as typed, because the client neither trims
  // nor lowercases it.
  Result<SignIn> signed_in = password_sign_in(settings, " A@b.C ", "p w");
  ASSERT_TRUE(signed_in) << signed_in.error();
  ServerClient client = client_for(settings);
  // The keys go in as b, a and must leave as a, b: the JSON object sorts its keys, so the body
  // bytes do not depend on insertion order. The blank inside the token is no control byte and
  // passes unchanged.
  ASSERT_TRUE(put_remote_garage(client, "tok en", Json{{"b", 1}, {"a", Json::array()}}));

  // Recorded in order of arrival: login, account read, garage write. The size is asserted before
  // the indexing below, so a missing request ends the test instead of reading past the vector.
  std::vector<testing::RecordedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  const auto& login = requests[0];
  EXPECT_EQ(login.method, "POST");
  EXPECT_EQ(login.body, R"({"client":"gearloom-win","email":" A@b.C ","password":"p w"})");
  EXPECT_EQ(login.header("user-agent"), "CorvantisGearloom/0.1.3");
  EXPECT_EQ(login.header("accept"), "application/json");
  EXPECT_EQ(login.header("content-type"), "application/json");
  // No token exists before the login is answered, so no bearer may go out. An Expect header would
  // ask the server for its consent before the body is sent, which costs a round trip or a wait.
  EXPECT_EQ(login.header("authorization"), "");
  EXPECT_EQ(login.header("expect"), "");
  const auto& me = requests[1];
  EXPECT_EQ(me.path, kMe);
  // The account read has no body and asks for any type, unlike the POST and PUT calls, which name
  // JSON. Its bearer A2 comes from the login reply, which proves that the fresh token is the one
  // used.
  EXPECT_EQ(me.header("accept"), "*/*");
  EXPECT_EQ(me.header("authorization"), "Bearer A2");
  EXPECT_EQ(me.header("user-agent"), "CorvantisGearloom/0.1.3");
  const auto& put = requests[2];
  EXPECT_EQ(put.method, "PUT");
  EXPECT_EQ(put.body, R"({"a":[],"b":1})");
  EXPECT_EQ(put.header("authorization"), "Bearer tok en");
  EXPECT_EQ(put.header("accept"), "application/json");
  EXPECT_EQ(put.header("content-type"), "application/json");
}

// Only status 200 counts as a read account. A 200 whose body is not exactly one JSON value still
// succeeds, with null as the account, so callers must be ready for null.
TEST(ServerRequests, AccountRead) {
  struct Case {
    ScriptedReply reply;
    const char* answer;
  };
  // Strings inside the account are cleaned for display: a control byte becomes a blank and a
  // direction control vanishes, so ESC [1m U+202E R LF turns into " [1mR ". Blanks around the JSON
  // are accepted, while a second value or a byte order mark makes the body null.
  const Case cases[] = {
      {{200, R"({"display_name":"R"})"}, R"(ok {"display_name":"R"})"},
      {{200, R"({"display_name":"D\u001b[1m\u202eR\n","id":7,"name":"\u2067r\tr"})"},
       R"(ok {"display_name":"D [1mR ","id":7,"name":"r r"})"},
      {{200, "not json"}, "ok null"},
      {{200, "  [1] \n"}, "ok [1]"},
      {{200, "{} {}"}, "ok null"},
      {{200, "\xEF\xBB\xBF{}"}, "ok null"},
      {{401, R"({"message":"x"})"}, "signed_out"},
      {{500, "{}"}, "me http 500"},
      {{201, "{}"}, "me http 201"},
      {{302, "", {"Location: /elsewhere"}}, "me http 302"},
  };
  // Each case gets its own server and client, so neither a scripted reply nor an open connection
  // carries over from the case before.
  for (const Case& c : cases) {
    FakeServer server;
    server.script("GET", kMe, c.reply);
    ServerClient client = client_for(settings_for(server));
    EXPECT_EQ(answer_text(fetch_account(client, "t")), c.answer) << c.reply.body;
  }
}

// The reader takes an array of exactly two items or an object, where extra members are ignored.
// The status is judged first: a 201 with a perfectly readable token is still an error.
TEST(ServerRequests, CommunityToken) {
  struct Case {
    ScriptedReply reply;
    const char* answer;
  };
  // The expiry must be written as an integer that fits 64 signed bits. 1e3 is refused although its
  // value is whole, because the parser reads it as a floating-point number; 9223372036854775808 is
  // one above the largest value. The sign is not checked, so -5 passes.
  const Case cases[] = {
      {{200, R"(["tok", 1700000000])"}, "tok 1700000000"},
      {{200, R"({"token":"t","expires_at":-5,"more":1})"}, "t -5"},
      {{200, R"({"token":"t","expires_at":1.5})"}, "Unexpected token response"},
      {{200, R"({"token":"t","expires_at":1e3})"}, "Unexpected token response"},
      {{200, R"({"token":"t","expires_at":9223372036854775808})"}, "Unexpected token response"},
      {{200, R"({"token":"t"})"}, "Unexpected token response"},
      {{200, R"({"token":5,"expires_at":1})"}, "Unexpected token response"},
      {{200, R"(["t", 1, 2])"}, "Unexpected token response"},
      {{200, "null"}, "Unexpected token response"},
      {{201, R"({"token":"t","expires_at":1})"}, "community token http 201"},
      {{401, "whatever"}, "signed_out"},
  };
  for (const Case& c : cases) {
    FakeServer server;
    server.script("POST", kToken, c.reply);
    ServerClient client = client_for(settings_for(server));
    Result<CommunityToken> token = fetch_community_token(client, "t");
    std::string text = token ? token.value().token + " " + std::to_string(token.value().expires_at)
                             : token.error();
    EXPECT_EQ(text, c.answer) << c.reply.body;
    // One request whatever the answer, so a refused or unreadable token is not asked for again
    // within the call. The body is an empty object, not an empty string.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].body, "{}");
  }
}

TEST(ServerRequests, JsonPostPassesEveryStatusOn) {
  FakeServer server;
  server.script("POST", "/x", {500, R"({"e":1})"});
  ServerClient client = client_for(settings_for(server));
  // The empty string is a token that is present, unlike std::nullopt, so the authorization header
  // is sent with nothing after the scheme. A default Json is null, which is why the body is the
  // text "null".
  Result<HttpReply> reply = send_json_post(client, server.base() + "/x", std::string(), Json());
  ASSERT_TRUE(reply);
  // A 500 is a successful result here: this call fails only when no reply arrives, and judging the
  // status is left to its callers.
  EXPECT_EQ(reply.value().status, 500);
  EXPECT_EQ(reply.value().body, Json({{"e", 1}}));
  EXPECT_EQ(server.requests()[0].header("authorization"), "Bearer");  // an empty token too
  EXPECT_EQ(server.requests()[0].body, "null");
}

// On any status but 200 the server's own message wins, once cleaned, and the status text stands in
// when nothing is left of it. On 200 the pair must be readable, or the sign-in fails with a text
// of its own.
TEST(ServerRequests, Login) {
  struct Case {
    ScriptedReply reply;
    const char* answer;
  };
  // A message of " \n " is blank after cleaning and counts as none, as does one that is not a
  // string. The 201 rows show both sides: kPair has no message and gives "login http 201", while
  // "made" is shown as it is.
  const Case cases[] = {
      {{401, R"({"message":"Wrong password, rider"})"}, "Wrong password, rider"},
      // Without words of the server's own the status is told, so that a
      // server in trouble reads apart from a refusal.
      {{401, R"({"message":""})"}, "login http 401"},
      {{403, R"({"message":" \n "})"}, "login http 403"},
      {{401, "not json"}, "login http 401"},
      {{401, R"({"message":5})"}, "login http 401"},
      {{500, ""}, "login http 500"},
      {{503, "<html><body>Service Unavailable</body></html>"}, "login http 503"},
      {{503, R"({"message":"Down for maintenance until 05:00."})"},
       "Down for maintenance until 05:00."},
      {{201, kPair}, "login http 201"},
      // Direction controls would turn the words after them around, ours too.
      {{401, R"({"message":"See \u202egnp.exe\u202c for help"})"}, "See gnp.exe for help"},
      {{401, "{\"message\":\"\xE2\x81\xA7Wrong password\"}"}, "Wrong password"},
      {{201, R"({"message":"made"})"}, "made"},
      {{200,
        R"({"access_token":"a","access_expires_at":1.5,"refresh_token":"r","refresh_expires_at":2})"},
       "Unexpected sign-in response"},
      {{200, R"(["a",1,"r"])"}, "Unexpected sign-in response"},
      {{200, R"(["A2",10,"R2",20])"}, "A2 R2 {\"name\":\"N\"}"},
      {{200, kPair}, "A2 R2 {\"name\":\"N\"}"},
  };
  for (const Case& c : cases) {
    FakeServer server;
    server.script("POST", kLogin, c.reply);
    // Reached only after a readable pair. The name N in the last two answers therefore proves that
    // the account read ran after the login.
    server.script("GET", kMe, {200, R"({"name":"N"})"});
    Result<SignIn> result = password_sign_in(settings_for(server), "e", "p");
    std::string text = result ? result.value().tokens.access_token + " " +
                                    result.value().tokens.refresh_token + " " +
                                    write_json(result.value().account)
                              : result.error();
    EXPECT_EQ(text, c.answer) << c.reply.body;
  }
  // The account read refusing the new token fails the sign-in.
  FakeServer server;
  server.script("POST", kLogin, {200, kPair});
  server.script("GET", kMe, {401, "{}"});
  // The error is the account read's own, not "login http 401", and the tokens already received are
  // not handed out.
  EXPECT_EQ(password_sign_in(settings_for(server), "e", "p").error(), "signed_out");
}

// A refused token and a server in trouble must stay apart: "signed_out" says that the refresh
// token is no longer accepted, while the other errors say nothing about it. The server's message
// is not shown here, unlike at login.
TEST(ServerRequests, Refresh) {
  struct Case {
    ScriptedReply reply;
    const char* answer;
  };
  const Case cases[] = {
      {{200, kPair}, "A2 R2"},
      {{200, "{}"}, "Unexpected refresh response"},
      {{400, R"({"message":"no"})"}, "signed_out"},
      {{500, "{}"}, "refresh http 500"},
      {{503, "<html>down</html>"}, "refresh http 503"},
      {{401, "{}"}, "signed_out"},
      // Only 400 and 401 refuse the token; every other status is trouble
      // on the way, told with its status.
      {{403, R"({"message":"no"})"}, "refresh http 403"},
      {{404, "{}"}, "refresh http 404"},
      {{408, ""}, "refresh http 408"},
      {{429, "{}"}, "refresh http 429"},
      {{302, ""}, "refresh http 302"},
      {{201, kPair}, "refresh http 201"},
  };
  for (const Case& c : cases) {
    FakeServer server;
    server.script("POST", kRefresh, c.reply);
    ServerClient client = client_for(settings_for(server));
    Result<TokenPair> pair = refresh_tokens(client, "R1");
    std::string text =
        pair ? pair.value().access_token + " " + pair.value().refresh_token : pair.error();
    EXPECT_EQ(text, c.answer) << c.reply.body;
    // The old refresh token travels in the body, and the pair in the answer replaces both tokens.
    EXPECT_EQ(server.requests()[0].body, R"({"refresh_token":"R1"})");
  }
}

// The two directions differ in strictness. A fetched garage must be an object with the exact
// schema string, so another case, a leading blank or a number is refused. A write accepts any body
// on 200, even an empty one, which is read as null.
TEST(ServerRequests, GarageFetchAndWrite) {
  struct Case {
    const char* method;
    ScriptedReply reply;
    const char* answer;
  };
  // The server's message is added after the status only for a write, as in "garage http 409: Too
  // many bikes"; a fetch that fails with 500 drops it. A 409 with an unreadable body gives the
  // status alone, without a trailing colon.
  const Case cases[] = {
      {"GET",
       {200, R"({"schema":"corvantis-garage-v1","bikes":[]})"},
       R"(ok {"bikes":[],"schema":"corvantis-garage-v1"})"},
      {"GET", {200, R"({"schema":"corvantis-garage-v2"})"}, "Unexpected garage response"},
      {"GET", {200, R"({"schema":"Corvantis-garage-v1"})"}, "Unexpected garage response"},
      {"GET", {200, R"({"schema":" corvantis-garage-v1"})"}, "Unexpected garage response"},
      {"GET", {200, R"({"schema":1})"}, "Unexpected garage response"},
      {"GET", {200, "[]"}, "Unexpected garage response"},
      {"GET", {200, "oops"}, "Unexpected garage response"},
      {"GET", {401, "{}"}, "signed_out"},
      {"GET", {500, R"({"message":"down"})"}, "garage http 500"},
      {"PUT", {200, ""}, "ok null"},
      {"PUT", {200, R"({"any":1})"}, R"(ok {"any":1})"},
      {"PUT", {409, R"({"message":"Too many bikes"})"}, "garage http 409: Too many bikes"},
      {"PUT", {409, "<html>"}, "garage http 409"},
      {"PUT", {401, "{}"}, "signed_out"},
  };
  for (const Case& c : cases) {
    FakeServer server;
    server.script(c.method, kGarage, c.reply);
    ServerClient client = client_for(settings_for(server));
    // The method is turned into a std::string because comparing two char pointers would compare
    // addresses, not text.
    Result<Json> answer = std::string(c.method) == "GET"
                              ? fetch_remote_garage(client, "t")
                              : put_remote_garage(client, "t", Json::object());
    EXPECT_EQ(answer_text(answer), c.answer) << c.method << " " << c.reply.body;
  }
}

// A pair is refused as a whole: a bad refresh token also discards a good access token. CR or LF
// would let a token end its header line and start another, and the other control bytes are refused
// along with them.
TEST(TokenReaders, ATokenHoldingAControlByteIsUnreadableAndNothingIsSent) {
  struct Case {
    const char* name;
    std::string access;
    std::string refresh;
  };
  // JSON escapes: the tokens hold the raw bytes once read.
  const Case cases[] = {
      {"CR LF in the access token", "ACC\\r\\nX-Injected: evil", "R"},
      {"bare LF in the access token", "ACC\\nX-Injected: evil", "R"},
      {"CR LF in the refresh token", "A", "R\\r\\nX-Injected: evil"},
      {"NUL", "A\\u0000B", "R"},
      {"tab", "A", "R\\tS"},
      {"DEL", "A\\u007f", "R"},
  };
  for (const Case& c : cases) {
    // The same pair is fed to the sign-in, the refresh and the bare reader, so no path can accept
    // bytes that another refuses.
    const std::string pair = pair_text(c.access, c.refresh);
    FakeServer server;
    server.script("POST", kLogin, {200, pair});
    server.script("POST", kRefresh, {200, pair});
    server.script("GET", kMe, {200, "{}"});
    Result<SignIn> signed_in = password_sign_in(settings_for(server), "e", "p");
    ASSERT_FALSE(signed_in) << c.name;
    EXPECT_EQ(signed_in.error(), "Unexpected sign-in response") << c.name;
    // The account read would be the first use of the new token, so an empty list shows that the
    // pair is checked before the sign-in goes on.
    EXPECT_TRUE(server.requests_to(kMe).empty()) << c.name;  // the token went nowhere

    ServerClient client = client_for(settings_for(server));
    Result<TokenPair> renewed = refresh_tokens(client, "R1");
    ASSERT_FALSE(renewed) << c.name;
    EXPECT_EQ(renewed.error(), "Unexpected refresh response") << c.name;
    EXPECT_FALSE(parse_token_pair(parse_json(pair).value())) << c.name;
  }
  // Raw string literals keep the backslashes, so the JSON parser, not the C++ compiler, turns them
  // into control bytes. Both the array and the object form are covered.
  for (const char* token : {R"(["T\r\nX-Injected: evil", 1])", R"({"token":"T\n","expires_at":1})",
                            R"({"token":"\u007f","expires_at":1})"}) {
    FakeServer server;
    server.script("POST", kToken, {200, token});
    ServerClient client = client_for(settings_for(server));
    EXPECT_EQ(fetch_community_token(client, "t").error(), "Unexpected token response") << token;
  }
  // Bytes from 0x80 up are no control bytes of a header line.
  EXPECT_TRUE(parse_token_pair(parse_json(pair_text("A\u00e9", "R~")).value()));
}

TEST(HttpPolicy, AHeaderValueThatWouldEndItsLineIsNeverSent) {
  FakeServer server;
  server.script("GET", kMe, {200, "{}"});
  server.script("POST", kToken, {200, R"({"token":"t","expires_at":1})"});
  server.script("PUT", kGarage, {200, "{}"});
  ServerClient client = client_for(settings_for(server));
  // The last value needs its explicit length of 3: built from the literal alone, the string would
  // stop at the NUL and hold just "A".
  for (const std::string& bearer : {std::string("A\r\nX-Injected: evil"), std::string("A\nB"),
                                    std::string("A\rB"), std::string("A\0B", 3)}) {
    // First send itself, then three calls built on it: the check has to hold for a bearer that
    // never went through a token reader.
    HttpOutcome sent = client.send({"GET", server.base() + kMe, bearer, true, {}});
    EXPECT_EQ(sent.transport, gearloom::Transport::network);
    EXPECT_EQ(fetch_account(client, bearer).error(), "network");
    EXPECT_EQ(fetch_community_token(client, bearer).error(), "network");
    EXPECT_EQ(put_remote_garage(client, bearer, Json::object()).error(), "network");
  }
  EXPECT_TRUE(server.requests().empty());
  // No connection at all: the value is refused before the client dials, not after the connection
  // stands.
  EXPECT_EQ(server.connection_count(), 0u);
  // A refused value leaves no trace in the client, and a blank inside a token is allowed.
  EXPECT_EQ(answer_text(fetch_account(client, "A B")), "ok {}");  // the client still works
}

// A server that keeps its connections open and then reads a POST or a PUT
// and hangs up without a word: the request reaches it once, and the call
// answers "network". The warming GET leaves a kept-alive connection that a
// resending client would reuse.
TEST(OneSend, APostOrPutIsNeverResentWhenTheServerHangsUpUnanswered) {
  // The path is used both to script the hang-up and to count arrivals, so it must be the route
  // that the call really uses. The base is handed over for the calls that need a full URL.
  struct Case {
    const char* method;
    std::string path;
    std::function<std::string(ServerClient&, const std::string& base)> call;
  };
  const Case cases[] = {
      {"POST", kLogin,
       [](ServerClient& client, const std::string& base) {
         return send_json_post(client, base + kLogin, std::nullopt, login_body("e", "p")).error();
       }},
      {"POST", kRefresh,
       [](ServerClient& client, const std::string&) {
         return refresh_tokens(client, "R1").error();
       }},
      {"POST", kToken,
       [](ServerClient& client, const std::string&) {
         return fetch_community_token(client, "A1").error();
       }},
      {"PUT", kGarage,
       [](ServerClient& client, const std::string&) {
         return put_remote_garage(client, "A1", Json{{"bikes", Json::array()}}).error();
       }},
      {"POST", "/v1/ravolt/tune/explain",
       [](ServerClient& client, const std::string& base) {
         return send_json_post(client, base + "/v1/ravolt/tune/explain", "T1", Json::object())
             .error();
       }},
  };
  for (const Case& c : cases) {
    FakeServer server;
    server.keep_connections_open();
    server.script("GET", kMe, {200, "{}"});
    // Set on an otherwise empty reply: the server reads the request, then closes the connection
    // without a status line.
    ScriptedReply hang_up;
    hang_up.close_unanswered = true;
    server.script(c.method, c.path, hang_up);
    ServerClient client = client_for(settings_for(server));
    // The first GET opens the connection and the second shows that it is reused. Without that the
    // test would prove nothing, since the resend it guards against belongs to a reused connection
    // that turns out dead.
    ASSERT_EQ(answer_text(fetch_account(client, "A1")), "ok {}");
    ASSERT_EQ(answer_text(fetch_account(client, "A1")), "ok {}");
    ASSERT_EQ(server.connection_count(), 1u) << "the GETs share one kept-alive connection";

    EXPECT_EQ(c.call(client, server.base()), "network") << c.path;
    // The error alone would not reveal a resend, because the second attempt would be hung up on
    // too. Only the count of arrivals tells one send from two.
    EXPECT_EQ(server.requests_to(c.path).size(), 1u) << c.path;
  }
  // The login of a sign-in, on its own client.
  FakeServer server;
  server.keep_connections_open();
  ScriptedReply hang_up;
  hang_up.close_unanswered = true;
  server.script("POST", kLogin, hang_up);
  // This call builds its client from the settings, so no earlier GET can warm its connection; the
  // hang-up meets a new one.
  EXPECT_EQ(password_sign_in(settings_for(server), "e", "p").error(), "network");
  EXPECT_EQ(server.requests_to(kLogin).size(), 1u);
}

TEST(ServerTexts, ARefusedLoginOrGarageWriteShowsABoundedCleanMessage) {
  // The UTF-8 bytes of the ellipsis character. It takes three bytes, so the cut login message is
  // 303 bytes long.
  const std::string ellipsis = "\xE2\x80\xA6";
  struct Case {
    const char* name;
    std::string message;  // as the JSON string holds it
    std::string shown;
  };
  // The 10 MiB message stays below the 16 MiB body limit, so it is read whole and then cut to 300
  // characters. Blanks are not merged: CR, LF, NUL and ESC after "line2" become four blanks before
  // "[31m".
  const Case cases[] = {
      {"10 MB", std::string(10u << 20, 'm'), std::string(300, 'm') + ellipsis},
      {"controls", R"(line1\nline2\r\n\u0000\u001b[31m)", "line1 line2    [31m"},
      {"plain", "Wrong password, rider", "Wrong password, rider"},
  };
  for (const Case& c : cases) {
    // The message is pasted between the quotes unescaped, so a case must already spell it as JSON.
    const std::string body = R"({"message":")" + c.message + R"("})";
    FakeServer server;
    server.script("POST", kLogin, {401, body});
    server.script("PUT", kGarage, {409, body});
    // Compared whole, printed by length: a failure must not print 10 MB.
    const std::string login = password_sign_in(settings_for(server), "e", "p").error();
    EXPECT_TRUE(login == c.shown) << c.name << ": " << login.size() << " bytes";
    ServerClient client = client_for(settings_for(server));
    const std::string garage = put_remote_garage(client, "t", Json::object()).error();
    // The bound applies to the server's words alone; the status prefix comes on top of it.
    EXPECT_TRUE(garage == "garage http 409: " + c.shown) << c.name << ": " << garage.size();
  }
}

// Inside this unnamed namespace the fixture's name hides gearloom::Transport, so code below must
// spell that one with its namespace.
class Transport : public ::testing::Test {
 protected:
  Transport() : settings(settings_for(server)) {
    // Short deadlines for the delayed replies: those come after 1500 ms, nearly four times the
    // limit, so a slow machine does not blur the result. Tests that move megabytes must raise them
    // first.
    settings.head_deadline = 400ms;
    settings.body_deadline = 400ms;
  }
  // Has to stay declared before settings: members are initialised in declaration order, and
  // settings is built from this server.
  FakeServer server;
  ServerSettings settings;
};

// The same late reply gives two different errors: the token call tells a timeout apart, while the
// account read reports it as "network".
TEST_F(Transport, ALateHeadIsATimeOutExceptForTheAccountRead) {
  ScriptedReply late{200, R"({"token":"t","expires_at":1})"};
  late.head_delay = 1500ms;
  server.script("POST", kToken, late);
  server.script("GET", kMe, late);
  ServerClient client = client_for(settings);
  // The head comes after the deadline: a call that waited for it would
  // have had the token.
  EXPECT_EQ(fetch_community_token(client, "t").error(), "timeout");
  EXPECT_EQ(fetch_account(client, "t").error(), "network");
}

// Once the head has arrived in time the status stands, and a body that is late or cut short is
// read as null. The token reader then refuses null, while the account read succeeds with it.
TEST_F(Transport, ALateOrBrokenBodyIsNull) {
  ScriptedReply late{200, R"({"token":"t","expires_at":1})"};
  late.body_delay = 1500ms;
  server.script("POST", kToken, late);
  server.script("GET", kMe, late);
  ServerClient client = client_for(settings);
  EXPECT_EQ(fetch_community_token(client, "t").error(), "Unexpected token response");
  Result<Json> account = fetch_account(client, "t");
  ASSERT_TRUE(account) << account.error();
  EXPECT_TRUE(account.value().is_null());

  ScriptedReply broken{200, R"({"name":"a long enough account body"})"};
  broken.close_mid_body = true;
  // A second server with settings of its own, without the 400 ms deadlines, so that the null can
  // only come from the connection closing mid-body.
  FakeServer other;
  other.script("GET", kMe, broken);
  ServerClient second = client_for(settings_for(other));
  Result<Json> cut = fetch_account(second, "t");
  ASSERT_TRUE(cut) << cut.error();
  EXPECT_TRUE(cut.value().is_null());
}

TEST_F(Transport, ABodyOver16MiBIsNull) {
  // The two quotes count towards the size: kMaxReplyBody letters make a body two bytes over the
  // limit, while two letters fewer land exactly on it and must still be read.
  std::string big = "\"" + std::string(kMaxReplyBody, 'x') + "\"";
  server.script("GET", kMe, {200, big});
  server.script("GET", "/fits", {200, "\"" + std::string(kMaxReplyBody - 2, 'x') + "\""});
  // Raised so that the size decides and not the 400 ms of the fixture, which a transfer of 16 MiB
  // could exceed.
  settings.head_deadline = settings.body_deadline = 20s;
  ServerClient client = client_for(settings);
  Result<Json> account = fetch_account(client, "t");
  ASSERT_TRUE(account) << account.error();
  EXPECT_TRUE(account.value().is_null());
  HttpOutcome fits = client.send({"GET", server.base() + "/fits", std::nullopt, true, {}});
  // Asserted before get_ref, which throws when the value is not a string. Taking a reference also
  // avoids copying 16 MiB just to measure it.
  ASSERT_TRUE(fits.reply.body.is_string());
  EXPECT_EQ(fits.reply.body.get_ref<const std::string&>().size(), kMaxReplyBody - 2);
}

TEST_F(Transport, ARefusedConnectionIsNetwork) {
  // The inner scope ends the server before the port is used, which leaves a port that was valid a
  // moment ago and has no listener.
  int port = 0;
  {
    FakeServer gone;
    port = gone.port();
  }
  settings.accounts_base = "http://127.0.0.1:" + std::to_string(port);
  ServerClient client = client_for(settings);
  EXPECT_EQ(fetch_community_token(client, "t").error(), "network");
  EXPECT_EQ(fetch_remote_garage(client, "t").error(), "network");
}

// Following either redirect would hand credentials to another origin: the 302 the bearer token,
// the 307 the password, since a 307 repeats the method and the body. The empty list at the target
// is therefore the main check, and the status texts come second.
TEST_F(Transport, ARedirectIsAStatusAndItsTargetGetsNothing) {
  FakeServer target;
  target.script("GET", kMe, {200, "{}"});
  server.script("GET", kMe, {302, "", {"Location: " + target.base() + kMe}});
  server.script("POST", kLogin, {307, "", {"Location: " + target.base() + kLogin}});
  ServerClient client = client_for(settings);
  EXPECT_EQ(fetch_account(client, "t").error(), "me http 302");
  EXPECT_EQ(password_sign_in(settings, "e", "secret").error(), "login http 307");
  EXPECT_TRUE(target.requests().empty());
}

TEST_F(Transport, AServerHangingUpDuringALargeUploadIsNetwork) {
  ScriptedReply hang_up;
  // The server closes without reading, so the client finds out while it is still writing, not
  // while it waits for a reply.
  hang_up.close_before_reading = true;
  server.script("PUT", kGarage, hang_up);
  // Long enough that the hang-up ends the call; with 400 ms a timeout could come first and hide
  // it.
  settings.head_deadline = 20s;
  ServerClient client = client_for(settings);
  Json body = Json::object();
  // 8 MiB is more than socket buffers usually take, so the upload cannot be finished before the
  // close is noticed.
  body["bikes"] = std::string(8u << 20, 'b');
  EXPECT_EQ(put_remote_garage(client, "t", body).error(), "network");
  // Writing to a closed socket raises SIGPIPE, which ends the process by default. Reaching this
  // line is the proof; the comparison itself cannot fail.
  EXPECT_GT(::getpid(), 0);  // still here: no SIGPIPE
}

// The second argument admits plain http for loopback only, and even then with a numeric address
// and an explicit port: localhost and a missing port are both refused. An origin ends after host
// and port, so a single trailing slash is too much, and ports 0 and 70000 lie outside 1 to 65535.
TEST(ServerOrigins, OnlyHttpsOriginsAndLoopbackHttpWhereAllowed) {
  EXPECT_TRUE(is_server_origin("https://accounts.corvantis.example", false));
  EXPECT_TRUE(is_server_origin("https://127.0.0.1:8443", false));
  EXPECT_TRUE(is_server_origin("http://127.0.0.1:8080", true));
  for (const char* bad :
       {"http://127.0.0.1:8080", "https://a.example/", "https://a.example/x", "https://",
        "ftp://a.example", "https://a.example:0", "https://a.example:70000", "https://a b"}) {
    EXPECT_FALSE(is_server_origin(bad, false)) << bad;
  }
  EXPECT_FALSE(is_server_origin("http://localhost:8080", true));
  EXPECT_FALSE(is_server_origin("http://127.0.0.1", true));
}

// Certificates are made once for the suite and shared by its tests. The process id in the folder
// name keeps test runs side by side from overwriting or deleting each other's files.
class Tls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ =
        std::filesystem::temp_directory_path() / ("gearloom-tls-" + std::to_string(::getpid()));
    certificates_ = testing::make_test_certificates(folder_);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(folder_); }
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, which is why the tests may dereference
    // certificates_ without checking it.
    if (!certificates_) GTEST_SKIP() << "openssl could not make the test certificates";
  }
  // Static because the suite-wide setup runs without a fixture object, and inline so that no
  // definition outside the class is needed.
  static inline std::filesystem::path folder_;
  static inline std::optional<testing::TestCertificates> certificates_;
};

TEST_F(Tls, TheTestCaIsTrustedBesidesTheSystemsAndNamesAreChecked) {
  FakeServer loopback(FakeServer::Tls{certificates_->loopback_cert, certificates_->loopback_key});
  FakeServer other(FakeServer::Tls{certificates_->other_cert, certificates_->other_key});
  loopback.script("GET", kMe, {200, R"({"name":"T"})"});
  other.script("GET", kMe, {200, "{}"});

  ServerSettings settings;
  settings.accounts_base = loopback.base();
  // The test CA is added through the settings, and the certificate's name has to match the
  // loopback address in the base.
  settings.extra_ca_file = certificates_->ca.string();
  ServerClient trusted = client_for(settings);
  EXPECT_EQ(answer_text(fetch_account(trusted, "t")), R"(ok {"name":"T"})");

  // Same server, same certificate, only the extra CA taken away: the failure shows that the first
  // success rested on that file.
  ServerSettings unknown_ca = settings;
  unknown_ca.extra_ca_file.clear();
  ServerClient untrusted = client_for(unknown_ca);
  EXPECT_EQ(fetch_account(untrusted, "t").error(), "network");

  // The CA file stays set and only the server changes, to one whose certificate is made for
  // another name.
  ServerSettings wrong_name = settings;
  wrong_name.accounts_base = other.base();
  ServerClient misnamed = client_for(wrong_name);
  EXPECT_EQ(fetch_account(misnamed, "t").error(), "network");
  // The handshake fails before any request is written, so the bearer token reaches neither the
  // misnamed server nor, from the client without the CA, the loopback one. The single request
  // there belongs to the first client.
  EXPECT_TRUE(other.requests().empty());
  EXPECT_EQ(loopback.requests().size(), 1u);
}

TEST(HttpPolicy, PlainHttpIsRefusedUnlessAllowed) {
  FakeServer server;
  server.script("GET", kMe, {200, "{}"});
  ServerSettings settings = settings_for(server);
  // The base stays a working http address, so this flag alone causes the refusal. The check runs
  // when a request is sent: the client can still be built from such settings.
  settings.allow_loopback_http = false;
  ServerClient client = client_for(settings);
  EXPECT_EQ(fetch_account(client, "t").error(), "network");
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace gearloom
