// From one post's result to the outcome the page shows: every status the
// service is known to answer, the bodies that do not read, and the line an
// unexpected reply leaves on the standard error stream.
#include <gtest/gtest.h>

#include "shell/explain/explain_outcome.h"

#include "net/server_text.h"

namespace gearloom {
namespace {

// The reply as the client hands it over: a body that is no JSON is kept as
// text.
Result<HttpReply> reply(std::uint16_t status, const char* body) {
  // A body of `null` or `[1]` parses too, so those rows take the first return with an empty text.
  // Only bodies such as `not json` or a proxy's HTML page reach the second.
  Result<Json> value = parse_json(body);
  if (value.ok()) return HttpReply{status, value.value(), ""};
  // The text travels beside a null value. In the 200 row with `not json` it comes out again under
  // "said", while "text" is empty.
  return HttpReply{status, Json(), body};
}

// The status is judged before the body: a 401 gives sign_in even with `bad_crew_chief` or a
// message in it, while at 400 that code has an outcome of its own. A status without one, such as
// 302 or 505, becomes a bug. It is named by the body's "error" if that is a text that is not
// empty, else by `http_` and the status. Its details come from "errors", which goes before "codes"
// when a body has both.
TEST(ExplainOutcome, EachPostResultGivesItsOutcome) {
  struct Case {
    // Tells a first 422 from a second one: attempt 1 with `{}` gives retry with an empty
    // "rejected" list, attempt 2 gives could_not_explain even when the body lists rejected
    // numbers. For a network failure the number makes no difference to the form of the answer.
    int attempt;
    // An error here means that no reply came, and its word ends up in the brackets of the message.
    // A refusal such as 503 is still a successful Result holding a reply.
    Result<HttpReply> post;
    // Exact JSON text, members in alphabetical order with no blanks between them. A new row has to
    // be written the same way, or it fails although its values are right.
    const char* outcome;
  };
  // For "said", a "message" at the top goes before one under "error": the 403 row with both gives
  // `Upgrade to ask.`. A tag anywhere drops the whole text, even with an invisible mark between
  // `<` and `b`, yet `< 20` and `> 1 h` are kept as words. In the 402 row the literal is split
  // after `\xAE` because the `b` that follows is a hex digit and would be read as part of the
  // escape.
  const Case cases[] = {
      {1, make_error("timeout"),
       R"({"action":"unavailable","message":"Couldn't reach Halvex AI (timeout).","retry_later":false,"said":null})"},
      {2, make_error("network"),
       R"({"action":"unavailable","message":"Couldn't reach Halvex AI (network).","retry_later":false,"said":null})"},
      {1, reply(200, R"({"text":"Rich at idle.","model":"m-2","error":"x","message":"Hi"})"),
       R"({"action":"show","model":"m-2","said":null,"text":"Rich at idle."})"},
      {1, reply(200, "not json"), R"({"action":"show","model":null,"said":"not json","text":""})"},
      {1, reply(200, R"({"text":5,"model":7})"),
       R"({"action":"show","model":null,"said":null,"text":""})"},
      // An answer without text carries what its body says, so the page can
      // tell why there is no explanation.
      {1, reply(200, R"({"error":"quota","message":"Out of credit"})"),
       R"({"action":"show","model":null,"said":"Out of credit","text":""})"},
      {1, reply(200, R"({"text":" \n\t","error":{"message":"Plan ended."}})"),
       R"({"action":"show","model":null,"said":"Plan ended.","text":" \n\t"})"},
      {1, reply(200, "<!DOCTYPE html><html><body><h1>Sign in to the Wi-Fi</h1></body></html>"),
       R"({"action":"show","model":null,"said":null,"text":""})"},
      {1, reply(400, R"({"error":"bad_crew_chief"})"),
       R"({"action":"bad_crew_chief","message":"Halvex AI didn't recognise that crew chief. Pick one of the 20 crew chiefs and try again.","said":null})"},
      {1, reply(400, R"({"error":"bad_focus"})"),
       R"({"action":"bug","error":"bad_focus","errors":null,"said":null,"status":400})"},
      // Under "error" too, and a body of plain text, on every refusal; the
      // fixed message stays beside the service's words.
      {1, reply(429, R"({"error":{"message":"Daily limit of 20 explanations reached."}})"),
       R"({"action":"rate_limited","message":"Too many requests. Wait a minute and try again.","said":"Daily limit of 20 explanations reached."})"},
      {2, reply(422, "Numbers out of range for this model."),
       R"({"action":"could_not_explain","message":"Halvex AI couldn't explain this one.","said":"Numbers out of range for this model."})"},
      {1, reply(413, R"({"error":{"code":"big","message":"At most 40 cells."}})"),
       R"({"action":"too_large","message":"Too much to explain at once. Focus on one table or fewer cells.","said":"At most 40 cells."})"},
      {1, reply(400, R"({"error":{"message":"focus.tableId is unknown"}})"),
       R"({"action":"bug","error":"http_400","errors":null,"said":"focus.tableId is unknown","status":400})"},
      {1, reply(403, R"({"error":{"message":"Not on your plan."},"message":"Upgrade to ask."})"),
       R"({"action":"bug","error":"http_403","errors":null,"said":"Upgrade to ask.","status":403})"},
      // Markup is no words: a proxy's page, a message with tags in it.
      {1, reply(500, "<h1>Upstream\tdown</h1>"),
       R"({"action":"bug","error":"http_500","errors":null,"said":null,"status":500})"},
      {1,
       reply(503,
             "<html>\r\n<head><title>503 Service Temporarily Unavailable</title></head>\r\n"
             "<body>\r\n<center><h1>503 Service Temporarily Unavailable</h1></center>\r\n"
             "<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n"),
       R"({"action":"unavailable","message":"Halvex AI is unavailable today.","retry_later":true,"said":null})"},
      {1,
       reply(402,
             "Plan ends <\xE2\x80\xAE"
             "b>today"),
       R"({"action":"bug","error":"http_402","errors":null,"said":null,"status":402})"},
      {1, reply(403, R"({"message":"Your plan ends <b>today</b>."})"),
       R"({"action":"bug","error":"http_403","errors":null,"said":null,"status":403})"},
      {1, reply(429, "Limit: < 20 a day, so wait > 1 h"),
       R"({"action":"rate_limited","message":"Too many requests. Wait a minute and try again.","said":"Limit: < 20 a day, so wait > 1 h"})"},
      {1, reply(503, R"({"message":"Back at noon."})"),
       R"({"action":"unavailable","message":"Halvex AI is unavailable today.","retry_later":true,"said":"Back at noon."})"},
      {1, reply(429, R"({"error":{"message":" "},"message":""})"),
       R"({"action":"rate_limited","message":"Too many requests. Wait a minute and try again.","said":null})"},
      {1, reply(401, R"({"message":"Token expired."})"), R"({"action":"sign_in"})"},
      {1, reply(400, "{}"),
       R"({"action":"bug","error":"http_400","errors":null,"said":null,"status":400})"},
      {1, reply(401, R"({"error":"bad_crew_chief"})"), R"({"action":"sign_in"})"},
      {1, reply(413, "{}"),
       R"({"action":"too_large","message":"Too much to explain at once. Focus on one table or fewer cells.","said":null})"},
      {1, reply(422, R"({"rejected":{"n":[3]}})"), R"({"action":"retry","rejected":{"n":[3]}})"},
      {1, reply(422, "{}"), R"({"action":"retry","rejected":[]})"},
      {1, reply(422, "[1]"), R"({"action":"retry","rejected":[]})"},
      {2, reply(422, R"({"rejected":[1]})"),
       R"({"action":"could_not_explain","message":"Halvex AI couldn't explain this one.","said":null})"},
      {1, reply(429, R"({"text":"x"})"),
       R"({"action":"rate_limited","message":"Too many requests. Wait a minute and try again.","said":null})"},
      {1, reply(502, "{}"),
       R"({"action":"unavailable","message":"Halvex AI is unavailable. Try again.","retry_later":false,"said":null})"},
      {1, reply(503, "{}"),
       R"({"action":"unavailable","message":"Halvex AI is unavailable today.","retry_later":true,"said":null})"},
      {1, reply(504, "{}"),
       R"({"action":"unavailable","message":"Halvex AI timed out. Try again later.","retry_later":true,"said":null})"},
      {1, reply(500, R"({"error":5})"),
       R"({"action":"bug","error":"http_500","errors":null,"said":null,"status":500})"},
      {1, reply(500, R"({"error":""})"),
       R"({"action":"bug","error":"http_500","errors":null,"said":null,"status":500})"},
      {1, reply(500, R"({"error":"boom","codes":["a",1]})"),
       R"({"action":"bug","error":"boom","errors":["a",1],"said":null,"status":500})"},
      {1, reply(500, R"({"error":"boom","codes":[1],"errors":{"e":2}})"),
       R"({"action":"bug","error":"boom","errors":{"e":2},"said":null,"status":500})"},
      {1, reply(201, "{}"),
       R"({"action":"bug","error":"http_201","errors":null,"said":null,"status":201})"},
      {1, reply(302, "{}"),
       R"({"action":"bug","error":"http_302","errors":null,"said":null,"status":302})"},
      {1, reply(101, "null"),
       R"({"action":"bug","error":"http_101","errors":null,"said":null,"status":101})"},
      {1, reply(505, "{}"),
       R"({"action":"bug","error":"http_505","errors":null,"said":null,"status":505})"},
      // The service's own words come with a refusal, cleaned; a message that
      // is no text, or only blanks, is none.
      {1, reply(403, R"({"error":"forbidden","message":"Your plan does not include Halvex AI."})"),
       R"({"action":"bug","error":"forbidden","errors":null,"said":"Your plan does not include Halvex AI.","status":403})"},
      {1, reply(403, R"({"message":"Line one\nline\u0007two"})"),
       R"({"action":"bug","error":"http_403","errors":null,"said":"Line one line two","status":403})"},
      {1, reply(402, R"({"message":7})"),
       R"({"action":"bug","error":"http_402","errors":null,"said":null,"status":402})"},
      {1, reply(400, R"({"error":"bad_focus","message":" \t "})"),
       R"({"action":"bug","error":"bad_focus","errors":null,"said":null,"status":400})"},
  };
  for (const Case& c : cases) {
    const ExplainOutcome outcome = outcome_of_post(c.attempt, c.post);
    // Comparing written text also tells a null member from a missing one: sign_in has no "said" at
    // all, a bug has it as null. EXPECT lets the rows after a failed one still run.
    EXPECT_EQ(write_json(write_outcome(outcome)), c.outcome);
  }
}

TEST(ExplainOutcome, TheServicesMessageIsBounded) {
  // Plain letters give the cleaning nothing to replace, so only the length can change this text.
  const std::string said(5000, 'w');
  // Built without reply(), since the body is a Json value already. The text stays empty, as for a
  // body that parsed.
  ExplainOutcome bug =
      outcome_of_post(1, HttpReply{403, Json{{"error", "forbidden"}, {"message", said}}, ""});
  // The message is optional and is dereferenced below, so the test has to stop here when there is
  // none.
  ASSERT_TRUE(bug.said);
  // Ties the outcome to shown_server_text: a different cut made on the way would show here.
  EXPECT_EQ(*bug.said, shown_server_text(said));
  // size() counts bytes, so at most 900 of the 5000 may remain. The equality above would still
  // hold if shown_server_text stopped cutting, which is why the bound is checked by itself.
  EXPECT_LE(bug.said->size(), 300u * 3);
}

TEST(ExplainOutcome, TheBugLineStaysOneLine) {
  ExplainOutcome bug = outcome_of_post(1, reply(500, R"({"error":"two\nlines\u0001"})"));
  // Each of the two becomes one blank, and the one at the end is not trimmed.
  EXPECT_EQ(bug.error, "two lines ");
  // Of the two blanks before `None` one is that last blank of the error, the other parts the error
  // from its details. `None` stands for details that are null.
  EXPECT_EQ(bug_line(bug), "halvex bug: two lines  None");
  // Without an "error" the name falls back to the status, here `http_500`.
  bug = outcome_of_post(1, reply(500, R"({"errors":{"why":"a\nb"}})"));
  // The details are written as JSON, so the break inside "why" comes out as a backslash and an n
  // and cannot split the line.
  EXPECT_EQ(bug_line(bug), R"(halvex bug: http_500 {"why":"a\nb"})");
}

}  // namespace
}  // namespace gearloom
