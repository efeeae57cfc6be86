// The explanation command against loopback fakes of the accounts server and
// the tuning service, with the engine's answer canned (or the real engine
// where its own refusal matters): the arguments the engine receives, the
// posts and their bodies, the retry, the failures before any post, the one
// renewal of a refused session, and engine work going on during a post.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "engine/session/explain_request_write.h"
#include "shell/explain/explain_command.h"
#include "shell/tuning/engine_command.h"
#include "tests/shell/auth_fixture.h"
#include "tests/shell/explain/explain_sample.h"

namespace gearloom {
namespace {

using testing::FakeServer;
using testing::pair_text;
using testing::RecordedRequest;
using testing::ScriptedReply;
using namespace std::chrono_literals;

// Paths the fakes are scripted with and counted by. They must match what the command requests, or
// a script would never be served and the counts would stay at zero.
const std::string kCommunityToken = "/wp-json/corvantis/v1/community/token";
const std::string kExplainRefresh = "/wp-json/corvantis/v1/auth/refresh";
const std::string kExplain = "/v1/ravolt/tune/explain";

// Puts any request into its first-attempt form, attempt 1 with no rejected numbers, so a different
// attempt or list in a post must come from the command. The by-value parameter lets a test go on
// using its own request afterwards.
Json engine_answer(ExplainRequest request) {
  request.attempt = 1;
  request.rejected_numbers.reset();
  return write_explain_request(request);
}

// Starts with both servers faked, a valid engine answer and a community token T1 ready. Nobody is
// signed in yet: a test that should get as far as a post calls sign_in_as first.
class ExplainCommand : public AuthFixture {
 protected:
  ExplainCommand() {
    point_at(accounts, tune);
    answer = engine_answer(testing::sample_request());
    accounts.script("POST", kCommunityToken, {200, R"({"token":"T1","expires_at":99})"});
  }

  // The canned engine: records its arguments and answers `answer`.
  OperationRunner canned() {
    // Capturing `this` means `answer` is read when the engine is called, so a test may replace it
    // between two explanations. `engine_args` holds the arguments of the latest call.
    return [this](EngineState&, std::string_view name, const Json& args) {
      ++engine_calls;
      EXPECT_EQ(name, "halvex.request");
      engine_args = args;
      return EngineReply::of(answer);
    };
  }

  // Default arguments leave every optional value unset. This enters at request_explanation with
  // the canned engine, not through the named command that the empty-tune test calls.
  Result<Json> explain(ExplainArgs args = {}) {
    return request_explanation(app, std::move(args), canned());
  }

  // Sees just what reached `tune`, added up over the whole test. A test that points tune_base at
  // its own server has to ask that server instead.
  std::vector<RecordedRequest> posts() const { return tune.requests_to(kExplain); }

  FakeServer accounts;
  FakeServer tune;
  Json answer;
  Json engine_args;
  int engine_calls = 0;
};

// The pinned 09:05:01.400 loses its fraction, giving 09:05:01Z and the digits 20250307090501 in
// the session id. The time zone is checked only for being a string, since no zone is pinned here.
TEST_F(ExplainCommand, TheEngineGetsTheStampAndTheArgumentsAsGiven) {
  platform.pin_clock(std::chrono::sys_days{std::chrono::year{2025} / 3 / 7} + 9h + 5min + 1s +
                     400ms);
  sign_in_as("A1", "R1");
  tune.script("POST", kExplain, {200, R"({"text":"ok"})"});

  ASSERT_TRUE(explain().ok());
  EXPECT_EQ(engine_args["created_at"], "2025-03-07T09:05:01Z");
  EXPECT_EQ(engine_args["session_id"], "gl_20250307090501");
  for (const char* absent : {"question", "focus", "crew_chief", "table_slot"}) {
    // Unset arguments must arrive as explicit nulls. The presence check has to come first:
    // operator[] on a non-const object inserts a null for a missing key, so the null check alone
    // would pass for an omitted argument.
    ASSERT_TRUE(engine_args.contains(absent)) << absent;
    EXPECT_TRUE(engine_args[absent].is_null()) << absent;
  }
  EXPECT_TRUE(engine_args["tz"].is_string());

  ASSERT_TRUE(explain({"", Json{{"cell", {3, 4}}}, "Pit Boss", "A31/etv/gear1"}).ok());
  // An empty question stays an empty string and is not turned into the null that means no
  // question.
  EXPECT_EQ(engine_args["question"], "");
  EXPECT_EQ(engine_args["focus"], Json({{"cell", {3, 4}}}));
  EXPECT_EQ(engine_args["crew_chief"], "Pit Boss");
  EXPECT_EQ(engine_args["table_slot"], "A31/etv/gear1");
}

// Follows the two tokens: access token A1 buys community token T1 from the accounts server, and
// T1, not A1, authorizes the post to the tuning service.
TEST_F(ExplainCommand, OnePostCarriesTheEngineAnswerWithTheToken) {
  sign_in_as("A1", "R1");
  tune.script("POST", kExplain, {200, R"({"text":"Rich at idle.","model":"m-2"})"});

  Result<Json> result = explain();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(write_json(result.value()),
            R"({"outcome":{"action":"show","model":"m-2","said":null,"text":"Rich at idle."}})");
  const std::vector<RecordedRequest> sent = posts();
  ASSERT_EQ(sent.size(), 1u);
  const RecordedRequest& post = sent[0];
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.header("authorization"), "Bearer T1");
  EXPECT_EQ(post.header("content-type"), "application/json");
  EXPECT_EQ(post.header("accept"), "application/json");
  // Compared as text, so the first post must be the engine's answer with nothing added, dropped or
  // reordered.
  EXPECT_EQ(post.body, write_json(answer));
  ASSERT_EQ(accounts.requests().size(), 1u);
  EXPECT_EQ(accounts.requests()[0].header("authorization"), "Bearer A1");
}

TEST_F(ExplainCommand, BareAndTableOnlyRequestsLeaveTheirAbsentMembersOut) {
  sign_in_as("A1", "R1");
  tune.script("POST", kExplain, {200, "{}"});
  ExplainRequest bare = testing::sample_request();
  bare.question.reset();
  bare.focus.reset();
  bare.crew_chief.reset();
  answer = engine_answer(bare);
  ASSERT_TRUE(explain().ok());

  ExplainRequest table_only = bare;
  // Sets just the table. The two empty members must vanish from the written focus, leaving an
  // object with the single key tableId.
  table_only.focus = Focus{{}, {}, "fuel_iap_g1"};
  answer = engine_answer(table_only);
  ASSERT_TRUE(explain().ok());

  const std::vector<RecordedRequest> sent = posts();
  ASSERT_EQ(sent.size(), 2u);
  // Keys are written in alphabetical order, so crew_chief, focus, question or rejected_numbers,
  // even as null, would land between "attempt" and "schema" and break this prefix.
  EXPECT_TRUE(sent[0].body.starts_with(R"({"attempt":1,"schema":)")) << sent[0].body;
  const Json table_body = parse_json(sent[1].body).value();
  EXPECT_EQ(table_body["focus"], Json({{"tableId", "fuel_iap_g1"}}));
  EXPECT_FALSE(table_body.contains("question") || table_body.contains("crew_chief"));
}

// A 422 earns one more post, with attempt 2 and the reply's rejected value copied whatever its
// shape: an object stays an object, and a missing one becomes []. A second 422 ends as
// could_not_explain with no third post, and a 429 is not retried at all.
TEST_F(ExplainCommand, ARetryPostsOnceMore) {
  struct Case {
    const char* name;
    std::vector<ScriptedReply> replies;
    Json second_rejected;  // null: one post only
    const char* action;
  };
  const Case cases[] = {
      {"422 then 200",
       {{422, R"({"rejected":{"cells":[1,"x"]}})"}, {200, R"({"text":"t"})"}},
       Json{{"cells", {1, "x"}}},
       "show"},
      {"422 without rejected", {{422, "{}"}, {200, "{}"}}, Json::array(), "show"},
      {"422 twice",
       {{422, R"({"rejected":[4]})"}, {422, "{}"}},
       Json::array({4}),
       "could_not_explain"},
      {"429 once", {{429, "{}"}}, nullptr, "rate_limited"},
  };
  sign_in_as("A1", "R1");
  for (const Case& c : cases) {
    // A new server for each case keeps its replies and request count apart from the others. The
    // community token still comes from the fixture's accounts server.
    FakeServer service;
    app.server.tune_base = service.base();
    for (const ScriptedReply& reply : c.replies) service.script("POST", kExplain, reply);
    Result<Json> result = explain();
    ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();
    EXPECT_EQ(result.value()["outcome"]["action"], c.action) << c.name;
    const std::vector<RecordedRequest> sent = service.requests();
    ASSERT_EQ(sent.size(), c.second_rejected.is_null() ? 1u : 2u) << c.name;
    const Json first = parse_json(sent[0].body).value();
    EXPECT_EQ(first["attempt"], 1) << c.name;
    EXPECT_FALSE(first.contains("rejected_numbers")) << c.name;
    if (sent.size() == 2) {
      const Json second = parse_json(sent[1].body).value();
      EXPECT_EQ(second["attempt"], 2) << c.name;
      EXPECT_EQ(second["rejected_numbers"], c.second_rejected) << c.name;
      // at() throws if the member is missing, whereas the const operator[] used below has no
      // defined result for an absent key.
      second.at("session");  // the same request otherwise
      EXPECT_EQ(second["session"], first["session"]) << c.name;
    }
  }
}

// The service's words reach the page through the real client, whether its
// refusal nests them under "error" or is plain text.
TEST_F(ExplainCommand, TheServicesWordsComeWithEveryRefusal) {
  struct Case {
    std::vector<ScriptedReply> replies;
    const char* outcome;
  };
  // "message" is the command's own wording and "said" the service's. After two 422 replies the
  // words come from the second one. The plain-text 500 has no error code to read, so the error is
  // built from the status as http_500.
  const Case cases[] = {
      {{{429, R"({"error":{"message":"Daily limit of 20 explanations reached."}})"}},
       R"({"action":"rate_limited","message":"Too many requests. Wait a minute and try again.","said":"Daily limit of 20 explanations reached."})"},
      {{{422, "{}"}, {422, "Cell values out of range."}},
       R"({"action":"could_not_explain","message":"Halvex AI couldn't explain this one.","said":"Cell values out of range."})"},
      {{{500, "Internal Server Error"}},
       R"({"action":"bug","error":"http_500","errors":null,"said":"Internal Server Error","status":500})"},
  };
  sign_in_as("A1", "R1");
  for (const Case& c : cases) {
    FakeServer service;
    app.server.tune_base = service.base();
    for (const ScriptedReply& reply : c.replies) service.script("POST", kExplain, reply);
    ::testing::internal::CaptureStderr();  // the 500's bug line
    Result<Json> result = explain();
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(write_json(result.value()["outcome"]), c.outcome);
  }
}

// Fixes the order of the checks: the engine runs first, then its answer is checked, then the
// session is used. That is why an engine refusal wins over being signed out, and why a bad float
// costs no token request even when signed in.
TEST_F(ExplainCommand, FailuresBeforeAnyPost) {
  struct Case {
    const char* name;
    bool signed_in;
    EngineReply engine;
    const char* error;
    std::size_t token_requests;
  };
  Json null_before = answer;
  null_before["session"]["changes"][0]["before"] = nullptr;
  Json nan_after = answer;
  // JSON has no NaN, so it is written as null and meets the same refusal as the explicit null
  // above.
  nan_after["session"]["changes"][0]["after"] = std::nan("");
  const Case cases[] = {
      {"signed out", false, EngineReply::of(answer), "signed_out", 0},
      {"engine refusal while signed out", false,
       EngineReply::fail(R"(HALVEX_LOCAL: {"error":"bad_question","local":true})"),
       R"(HALVEX_LOCAL: {"error":"bad_question","local":true})", 0},
      {"engine refusal", true, EngineReply::fail("Nothing to explain yet: run an analysis first"),
       "Nothing to explain yet: run an analysis first", 0},
      {"a required float null", true, EngineReply::of(null_before),
       "invalid type: null, expected f64", 0},
      {"a required float not finite", true, EngineReply::of(nan_after),
       "invalid type: null, expected f64", 0},
  };
  for (const Case& c : cases) {
    // One server plays both parts, so its request count covers token requests and posts together.
    FakeServer fake;
    app.server.accounts_base = fake.base();
    app.server.tune_base = fake.base();
    if (c.signed_in) {
      sign_in_as("A1", "R1");
    } else {
      // Clears any pair left by an earlier case, so the cases can be reordered.
      end_session(states.get<Auth>(), platform);
    }
    int calls = 0;
    Result<Json> result =
        request_explanation(app, {}, [&](EngineState&, std::string_view, const Json&) {
          // Exactly one call is expected in each case: being signed out doesn't skip the engine,
          // and a failure doesn't run it again.
          ++calls;
          return c.engine;
        });
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    EXPECT_EQ(calls, 1) << c.name;
    EXPECT_EQ(fake.requests().size(), c.token_requests) << c.name;
  }
}

// Nobody is signed in here, yet the error is the engine's own and not signed_out, which shows the
// same order through the real command.
TEST_F(ExplainCommand, TheRealEngineRefusesAnEmptyTuneThroughTheCommand) {
  CommandReply reply = call("halvex_explain", {{"question", "Why?"}, {"focus", "any value"}});
  EXPECT_FALSE(reply.ok());
  EXPECT_EQ(reply.text, "Nothing to explain yet: run an analysis first");
  EXPECT_TRUE(accounts.requests().empty() && tune.requests().empty());
}

// Only a 401 to the token request starts a renewal. In the first case A1 is refused, the refresh
// yields A2 and R2, A2 buys T2, and the post carries T2. A second 401 signs out, while a 503
// leaves A1 and R1 alone although a refresh reply is waiting.
TEST_F(ExplainCommand, ARefusedAccessTokenIsRenewedOnce) {
  struct Case {
    const char* name;
    std::vector<ScriptedReply> tokens;
    ScriptedReply refresh;
    const char* error;  // "" when the explanation goes on
    const char* held_access;
    const char* stored_refresh;
  };
  const Case cases[] = {
      {"renewed",
       {{401, "{}"}, {200, R"({"token":"T2","expires_at":9})"}},
       {200, pair_text("A2", "R2")},
       "",
       "A2",
       "R2"},
      // A refused renewal signs out: nothing is held or stored.
      {"refresh refused", {{401, "{}"}}, {401, "{}"}, "signed_out", "none", "none"},
      {"renewed pair refused",
       {{401, "{}"}, {401, "{}"}},
       {200, pair_text("A2", "R2")},
       "signed_out",
       "none",
       "none"},
      // The renewed pair is kept even when the second token request fails:
      // the old refresh token has just been replaced on the server.
      {"second token request fails",
       {{401, "{}"}, {500, "{}"}},
       {200, pair_text("A2", "R2")},
       "community token http 500",
       "A2",
       "R2"},
      {"not a refusal",
       {{503, "{}"}},
       {200, pair_text("A2", "R2")},
       "community token http 503",
       "A1",
       "R1"},
  };
  for (const Case& c : cases) {
    FakeServer fake;
    app.server.accounts_base = fake.base();
    for (const ScriptedReply& token : c.tokens) fake.script("POST", kCommunityToken, token);
    fake.script("POST", kExplainRefresh, c.refresh);
    tune.script("POST", kExplain, {200, "{}"});
    // Signs in afresh because the case before may have left A2 or no session at all.
    sign_in_as("A1", "R1");
    // `tune` is shared by all the cases, so its posts add up and each case compares against its
    // own starting count.
    const std::size_t posts_before = posts().size();

    Result<Json> result = explain();
    // Wrapped in a string because comparing the pointer with "" would compare addresses, not text.
    if (std::string(c.error).empty()) {
      ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();
      ASSERT_EQ(posts().size(), posts_before + 1) << c.name;
      EXPECT_EQ(posts().back().header("authorization"), "Bearer T2") << c.name;
    } else {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.error(), c.error) << c.name;
      EXPECT_EQ(posts().size(), posts_before) << c.name;
    }
    // Checks the pair in memory and the stored refresh token separately, since a renewal or a
    // sign-out has to change both. "none" stands for an absent value.
    EXPECT_EQ(held_pair() ? held_pair()->access_token : "none", c.held_access) << c.name;
    EXPECT_EQ(stored().value_or("none"), c.stored_refresh) << c.name;
  }
}

// The newline in the error becomes a space, which keeps the log to one line. The list is taken
// from "codes" here and shown as "errors" on the page.
TEST_F(ExplainCommand, AnUnexpectedReplyLeavesOneLineOnStandardError) {
  sign_in_as("A1", "R1");
  tune.script("POST", kExplain, {500, R"({"error":"boom\nagain","codes":[7]})"});
  ::testing::internal::CaptureStderr();
  Result<Json> result = explain();
  const std::string logged = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(
      write_json(result.value()),
      R"({"outcome":{"action":"bug","error":"boom again","errors":[7],"said":null,"status":500}})");
  EXPECT_EQ(logged, "halvex bug: boom again [7]\n");

  // A successful explanation must write nothing to standard error. It gets its own server because
  // `tune` is scripted with the 500.
  FakeServer fine;
  fine.script("POST", kExplain, {200, R"({"text":"fine"})"});
  app.server.tune_base = fine.base();
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(explain().ok());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// The service's texts reach the page and standard error cut to 300
// characters with "…" and without control characters; the rejected numbers
// go back to the service as it sent them.
TEST_F(ExplainCommand, TheServicesTextsAreBoundedAndCleanOnThePageAndTheLine) {
  const std::string ellipsis = "\xE2\x80\xA6";
  sign_in_as("A1", "R1");
  std::string errors = "[";
  // Builds a compact array of 500,000 strings, about 2 MB. It is plain ASCII, so cutting the text
  // at 300 bytes below is the same as cutting it at 300 characters.
  for (int i = 0; i < 500000; ++i) errors += i == 0 ? "\"e\"" : ",\"e\"";
  errors += "]";
  const std::string huge = std::string(8u << 20, 'x');
  tune.script("POST", kExplain, {500, R"({"error":")" + huge + R"(","errors":)" + errors + "}"});
  ::testing::internal::CaptureStderr();
  Result<Json> result = explain();
  std::string logged = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result.ok()) << result.error();
  // Compared whole, printed by length: a failure must not print megabytes.
  const std::string error = result.value()["outcome"]["error"].get<std::string>();
  // The ellipsis is one character but three bytes, so the right size to see in a failure message
  // is 303.
  EXPECT_TRUE(error == std::string(300, 'x') + ellipsis) << error.size();
  const std::string errors_shown = errors.substr(0, 300) + ellipsis;
  EXPECT_TRUE(logged ==
              "halvex bug: " + std::string(300, 'x') + ellipsis + " " + errors_shown + "\n")
      << logged.size();

  FakeServer controls;
  app.server.tune_base = controls.base();
  controls.script("POST", kExplain,
                  {418, R"({"error":"line1\nline2\r\n\u0000\u001b[31m\u007f\u009b",)"
                        R"("message":"Not\u0000 on\nyour plan."})"});
  ::testing::internal::CaptureStderr();
  result = explain();
  logged = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result.ok()) << result.error();
  // Each control character becomes one space: \r, \n, NUL and ESC give the four before "[31m", and
  // U+007F and U+009B the two after it. U+009B takes two bytes in UTF-8 yet yields a single space,
  // so the replacement works on characters.
  EXPECT_EQ(result.value()["outcome"]["error"], "line1 line2    [31m  ");
  EXPECT_EQ(result.value()["outcome"]["said"], "Not  on your plan.");
  // With no list in the reply the line ends in None. The third space before it is the separator
  // after the two replaced characters.
  EXPECT_EQ(logged, "halvex bug: line1 line2    [31m   None\n");

  FakeServer retried;
  app.server.tune_base = retried.base();
  retried.script("POST", kExplain, {422, R"({"rejected":["a\nb\u0000",")" + huge + R"("]})"});
  retried.script("POST", kExplain, {200, R"({"text":"ok","model":"m\n2"})"});
  result = explain();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value()["outcome"]["model"], "m 2");
  const std::vector<RecordedRequest> sent = retried.requests();
  ASSERT_EQ(sent.size(), 2u);
  // Neither cleaned nor cut on the way back. The explicit length 4 keeps the trailing NUL, which a
  // plain C string would lose.
  EXPECT_EQ(parse_json(sent[1].body).value()["rejected_numbers"],
            Json::array({std::string("a\nb\0", 4), huge}));
}

// A service that keeps its connection open after the first reply and hangs
// up on the second post without answering: two posts reach it, not three.
TEST_F(ExplainCommand, ADeadConnectionAddsNoPost) {
  sign_in_as("A1", "R1");
  // Keeping the connection open lets the second post reuse it. An HTTP client may resend by itself
  // when a reused connection dies, and that would show up as a third post.
  tune.keep_connections_open();
  ScriptedReply hang_up;
  hang_up.close_unanswered = true;
  tune.script("POST", kExplain, {422, "{}"});
  tune.script("POST", kExplain, hang_up);
  Result<Json> result = explain();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value()["outcome"]["message"], "Couldn't reach Halvex AI (network).");
  EXPECT_EQ(posts().size(), 2u);

  // The community token after a renewal, on the accounts server's kept
  // connection: one more token request, not two.
  FakeServer fake;
  fake.keep_connections_open();
  app.server.accounts_base = fake.base();
  fake.script("POST", kCommunityToken, {401, "{}"});
  fake.script("POST", kCommunityToken, hang_up);
  fake.script("POST", kExplainRefresh, {200, pair_text("A2", "R2")});
  sign_in_as("A1", "R1");
  result = explain();
  ASSERT_FALSE(result.ok());
  // The second token request is the one hung up on. A network failure there is an error of the
  // command, while the same failure on the post above was an outcome for the page.
  EXPECT_EQ(result.error(), "network");
  EXPECT_EQ(fake.requests_to(kCommunityToken).size(), 2u);
  EXPECT_EQ(fake.requests_to(kExplainRefresh).size(), 1u);
}

// The JSON escapes decode to a real carriage return and line feed, which would end the
// Authorization header and begin another. The token is refused when it is received, so no post is
// made.
TEST_F(ExplainCommand, ACommunityTokenThatWouldSplitAHeaderIsNeverSent) {
  FakeServer fake;
  app.server.accounts_base = fake.base();
  fake.script("POST", kCommunityToken,
              {200, R"({"token":"T1\r\nX-Injected: evil","expires_at":9})"});
  tune.script("POST", kExplain, {200, "{}"});
  sign_in_as("A1", "R1");
  Result<Json> result = explain();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Unexpected token response");
  EXPECT_TRUE(posts().empty());
}

TEST_F(ExplainCommand, AServiceOutOfReachIsAnOutcome) {
  sign_in_as("A1", "R1");
  {
    FakeServer gone;
    app.server.tune_base = gone.base();
  }  // nothing listens on its port any more
  Result<Json> result = explain();
  // The result is still ok: an unreachable tuning service is something for the page to show, with
  // action "unavailable".
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(
      write_json(result.value()),
      R"({"outcome":{"action":"unavailable","message":"Couldn't reach Halvex AI (network).","retry_later":false,"said":null}})");
}

TEST_F(ExplainCommand, EngineWorkGoesOnWhileAPostWaits) {
  sign_in_as("A1", "R1");
  ScriptedReply slow{200, R"({"text":"late"})"};
  // The delay has to outlast the engine command below, or the post could finish first and `done`
  // would already be true.
  slow.head_delay = 1500ms;
  tune.script("POST", kExplain, slow);

  std::atomic<bool> done{false};
  std::thread explaining([&] {
    Result<Json> result = explain();
    EXPECT_TRUE(result.ok());
    done = true;
  });
  // Once the post has arrived, the explanation's engine step is over and its thread is waiting on
  // the network.
  ASSERT_TRUE(tune.wait_for_requests(1));
  // Were the engine lock held during the post, this call would block until the reply came and the
  // check on `done` would fail.
  CommandReply state = call("engine", {{"cmd", "state"}, {"args", Json::object()}});
  EXPECT_TRUE(state.ok()) << state.text;
  EXPECT_FALSE(done.load());
  explaining.join();
  EXPECT_TRUE(done.load());
}

// The exception must reach the caller unchanged, and the engine lock must be released on the way
// out. Otherwise every later engine command would wait for good.
TEST_F(ExplainCommand, AThrowingOperationUnwindsAndFreesTheLock) {
  sign_in_as("A1", "R1");
  auto throwing = [](EngineState&, std::string_view, const Json&) -> EngineReply {
    throw std::runtime_error("broken operation");
  };
  EXPECT_THROW(request_explanation(app, {}, throwing), std::runtime_error);
  Engine& engine = states.get<Engine>();
  ASSERT_TRUE(engine.lock.try_lock());
  // Gives back what the successful try_lock took, so the lock is free again when the test ends.
  engine.lock.unlock();
  EXPECT_TRUE(accounts.requests().empty());
}

}  // namespace
}  // namespace gearloom
