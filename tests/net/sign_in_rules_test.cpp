// The pieces of a browser sign-in that need no browser: the providers
// document and the route it gives each provider, the failure sentences,
// the server's answer to a social sign-in, the ID token's shape and
// submission, and the authorization addresses with their encoding.
#include <gtest/gtest.h>

#include "engine/core/base64.h"
#include "engine/core/sha256.h"
#include "net/sign_in_messages.h"
#include "net/sign_in_outcome.h"
#include "net/sign_in_providers.h"
#include "net/social_routes.h"
#include "tests/net/server_fakes.h"

namespace gearloom {
namespace {

using testing::FakeServer;
using testing::settings_for;
using namespace std::chrono_literals;

const std::string kProviders = "/wp-json/corvantis/v1/auth/providers";
// Has the accepted form: digits, one hyphen, lower-case letters or digits, then the fixed host
// suffix. The options test breaks one part of it at a time.
const std::string kClientId = "123456-abc9.apps.googleusercontent.com";
// The smallest body that reads as a sign-in. It has neither "account_created" nor "linked", so
// both must come out false.
const char* kRulesPair =
    R"({"access_token":"A","access_expires_at":1,"refresh_token":"R","refresh_expires_at":2})";
// These sentences are the "reason" of an option that is off. The Apple one is also expected from
// sign_in_error_message for "provider_disabled", so the two places must keep the same wording.
const std::string kOffApple =
    "Apple sign-in isn't switched on for Corvantis accounts yet. Use email and password for now.";
const std::string kOffGoogle =
    "Google sign-in isn't switched on for Corvantis accounts yet. Use email and password for now.";
const std::string kOffMicrosoft =
    "Microsoft sign-in isn't switched on for Corvantis accounts yet. Use email and password for "
    "now.";

// The options of all three providers for a document, as compact JSON.
std::string options_of(const std::string& document) {
  Result<Json> parsed = parse_json(document);
  // Text that doesn't parse is passed on as a null Json, so "<html>" tests how
  // read_sign_in_providers copes with a value that is not an object.
  SignInProviders providers = read_sign_in_providers(parsed ? parsed.value() : Json());
  Json options;
  // The ids run in alphabetical order, the same order three() writes them in, because the test
  // compares whole texts.
  for (const char* id : {"apple", "google", "microsoft"}) {
    options[id] = provider_option_json(providers, id);
  }
  return write_json(options);
}

// The expected option as exact text: key order and the lack of spaces matter, since it is compared
// with what write_json gives.
std::string mode(const char* m) { return std::string(R"({"available":true,"mode":")") + m + "\"}"; }
std::string off(const std::string& reason) {
  return R"({"available":false,"reason":")" + reason + "\"}";
}
std::string three(const std::string& apple, const std::string& google, const std::string& ms) {
  return "{\"apple\":" + apple + ",\"google\":" + google + ",\"microsoft\":" + ms + "}";
}

// A document with a desktop broker of the two paths listing `listed`, and
// Google (with `client_id`), Microsoft and Apple enabled as given.
std::string document(const std::string& authorize, const std::string& token,
                     const std::string& listed, const std::string& client_id = kClientId,
                     const char* google_on = "true", const char* ms_on = "true",
                     const char* apple_on = "false") {
  // The list and the "enabled" values go in as raw JSON, without added quotes, so a case can pass
  // a wrong type: "\"true\"" becomes a string, "1" a number, and "\"microsoft\"" a string where an
  // array belongs. The paths and the client id are always quoted.
  return R"({"desktop":{"authorize_path":")" + authorize + R"(","token_path":")" + token +
         R"(","providers":)" + listed + R"(},"google":{"enabled":)" + google_on +
         R"(,"web_client_id":")" + client_id + R"("},"microsoft":{"enabled":)" + ms_on +
         R"(},"apple":{"enabled":)" + apple_on + "}}";
}

const std::string kAuthorize = "/wp-json/corvantis/v1/desktop/authorize";
const std::string kDesktopToken = "/wp-json/corvantis/v1/desktop/token";

TEST(SignInProviders, DocumentsGiveTheseOptions) {
  // "/wp-json/" is 9 characters, so 190 more make 199, the longest path these cases accept. One
  // more makes 200, which drops the broker.
  const std::string p199 = "/wp-json/" + std::string(190, 'a');
  const std::string p200 = p199 + "a";
  struct Case {
    std::string document;
    std::string options;
  };
  // Google tells how the broker fared: with a good client id it shows "broker" when the broker is
  // usable and lists it, and "google_direct" otherwise. Microsoft has no second route, so it turns
  // off in the same situation. A bad client id turns Google off even where the broker lists it.
  const Case cases[] = {
      // Not JSON, or not an object: everything off.
      {"<html>", three(off(kOffApple), off(kOffGoogle), off(kOffMicrosoft))},
      {"[1,2]", three(off(kOffApple), off(kOffGoogle), off(kOffMicrosoft))},
      // The broker wins where it is open and listed; Apple is not enabled.
      {document(kAuthorize, kDesktopToken, R"(["google","microsoft"])"),
       three(off(kOffApple), mode("broker"), mode("broker"))},
      // ".." anywhere in a path drops the broker: Microsoft has no other route.
      {document("/wp-json/a/../b", kDesktopToken, R"(["google","microsoft"])"),
       three(off(kOffApple), mode("google_direct"), off(kOffMicrosoft))},
      {document(kAuthorize, "/wp-json/x?u=https://evil", R"(["microsoft"])"),
       three(off(kOffApple), mode("google_direct"), off(kOffMicrosoft))},
      {document("/wp-json/", kDesktopToken, R"(["microsoft"])"),
       three(off(kOffApple), mode("google_direct"), mode("broker"))},
      {document("/wp-json", kDesktopToken, R"(["microsoft"])"),
       three(off(kOffApple), mode("google_direct"), off(kOffMicrosoft))},
      {document(p199, kDesktopToken, R"(["microsoft"])"),
       three(off(kOffApple), mode("google_direct"), mode("broker"))},
      {document(kAuthorize, p200, R"(["microsoft"])"),
       three(off(kOffApple), mode("google_direct"), off(kOffMicrosoft))},
      // Only exact provider ids are kept from the list.
      {document(kAuthorize, kDesktopToken, R"(["google",5,"Google","apple","apple"])", kClientId,
                "true", "true", "true"),
       three(mode("broker"), mode("broker"), off(kOffMicrosoft))},
      // A client id with an upper-case letter turns Google off on both routes.
      {document(kAuthorize, kDesktopToken, R"(["google"])",
                "123456-aBc9.apps.googleusercontent.com"),
       three(off(kOffApple), off(kOffGoogle), off(kOffMicrosoft))},
      {document(kAuthorize, kDesktopToken, R"([])", "123456.apps.googleusercontent.com"),
       three(off(kOffApple), off(kOffGoogle), off(kOffMicrosoft))},
      {document(kAuthorize, kDesktopToken, R"([])", "12-34-ab.apps.googleusercontent.com"),
       three(off(kOffApple), off(kOffGoogle), off(kOffMicrosoft))},
      {document(kAuthorize, kDesktopToken, R"([])", "-ab.apps.googleusercontent.com"),
       three(off(kOffApple), off(kOffGoogle), off(kOffMicrosoft))},
      {document(kAuthorize, kDesktopToken, R"([])", "1-ab.apps.googleusercontent.co"),
       three(off(kOffApple), off(kOffGoogle), off(kOffMicrosoft))},
      {document(kAuthorize, kDesktopToken, R"([])", "1-.apps.googleusercontent.com"),
       three(off(kOffApple), off(kOffGoogle), off(kOffMicrosoft))},
      {document(kAuthorize, kDesktopToken, R"([])", "1-a.apps.googleusercontent.com"),
       three(off(kOffApple), mode("google_direct"), off(kOffMicrosoft))},
      // "enabled" must be JSON true.
      {document(kAuthorize, kDesktopToken, R"(["microsoft"])", kClientId, "\"true\"", "1"),
       three(off(kOffApple), off(kOffGoogle), off(kOffMicrosoft))},
      // Enabled but not listed: no route for Microsoft.
      {document(kAuthorize, kDesktopToken, R"(["google"])"),
       three(off(kOffApple), mode("broker"), off(kOffMicrosoft))},
      // "providers" that is not an array drops the broker.
      {document(kAuthorize, kDesktopToken, R"("microsoft")"),
       three(off(kOffApple), mode("google_direct"), off(kOffMicrosoft))},
  };
  // The rows have no names, so a failure prints the document itself.
  for (const Case& c : cases) EXPECT_EQ(options_of(c.document), c.options) << c.document;
}

TEST(SignInProviders, RouteChoiceRefusesIdsOutsideTheThree) {
  SignInProviders providers = read_sign_in_providers(
      parse_json(document(kAuthorize, kDesktopToken, R"(["google","microsoft"])")).value());
  // Ids must match exactly: another case, a trailing space or an empty id is refused with an
  // error, not treated as a provider that is switched off.
  for (const char* id : {"Google", "twitter", "", "google "}) {
    Result<SignInRoute> route = choose_sign_in_route(providers, id);
    ASSERT_FALSE(route) << id;
    EXPECT_EQ(route.error(), "Unknown sign-in option.");
  }
  Result<SignInRoute> broker = choose_sign_in_route(providers, "microsoft");
  ASSERT_TRUE(broker);
  // std::get throws if the route is of another kind, which fails the test. The reference points
  // into `broker`, so it is good only as long as that result lives.
  const DesktopBroker& copy = std::get<DesktopBroker>(broker.value());
  EXPECT_EQ(copy.authorize_path, kAuthorize);
  EXPECT_EQ(copy.token_path, kDesktopToken);
  // The route carries the whole list in the document's order, not just the provider that was asked
  // for.
  EXPECT_EQ(copy.providers, (std::vector<std::string>{"google", "microsoft"}));
}

TEST(SignInProviders, OptionsReplyAndItsFailures) {
  FakeServer server;
  // The same facts as document() gives, but served over HTTP, so this test covers the request, the
  // parsing and the options together.
  server.script("GET", kProviders,
                {200, R"({"desktop":{"authorize_path":")" + kAuthorize + R"(","token_path":")" +
                          kDesktopToken + R"(","providers":["google","microsoft"]},"google":{)" +
                          R"("enabled":true,"web_client_id":")" + kClientId +
                          R"("},"microsoft":{"enabled":true},"apple":{"enabled":false}})"});
  Result<Json> options = list_sign_in_options(settings_for(server));
  ASSERT_TRUE(options) << options.error();
  EXPECT_EQ(write_json(options.value()),
            R"({"apple":{"available":false,"reason":"Apple sign-in isn't switched on for )"
            R"(Corvantis accounts yet. Use email and password for now."},"google":{"available":)"
            R"(true,"mode":"broker"},"microsoft":{"available":true,"mode":"broker"}})");
  // at() throws when no request was recorded, where an index would read past the end.
  testing::RecordedRequest request = server.requests().at(0);
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.header("accept"), "application/json");
  // The options are asked for before anyone has signed in, so the request must carry no bearer
  // token.
  EXPECT_EQ(request.header("authorization"), "");

  FakeServer missing;
  missing.script("GET", kProviders, {404, "{}"});
  // The error holds the status number. sign_in_error_message has no sentence for such a text: the
  // messages test passes "providers http 500" and gets the general failure sentence.
  EXPECT_EQ(list_sign_in_options(settings_for(missing)).error(), "providers http 404");

  // Port 1 on loopback is expected to have no listener, so the connection fails. The http
  // permission is needed here too: without it the address could be turned down before a connection
  // is tried. "network" is also a code that sign_in_error_message knows.
  ServerSettings unreachable;
  unreachable.accounts_base = "http://127.0.0.1:1";
  unreachable.allow_loopback_http = true;
  EXPECT_EQ(list_sign_in_options(unreachable).error(), "network");
}

TEST(SignInMessages, SentencesByCodeProviderAndFallback) {
  // The two lengths sit on either side of the limit for a server's own message: 299 characters are
  // shown as they are, 300 give the general sentence.
  const std::string m299(299, 'm');
  const std::string m300(300, 'm');
  struct Case {
    const char* provider;
    std::string code;
    std::optional<std::string> fallback;
    std::string sentence;
  };
  // A known code wins over the server's message, so "ignored" and "The user denied" never show. An
  // unknown code shows the message if it is neither empty nor too long, and otherwise the general
  // sentence. Codes are case-sensitive: "Access_denied" is unknown. A provider outside the three
  // is called "that provider".
  const Case cases[] = {
      {"google", "provider_in_use", "ignored",
       "This Google account is connected to a different Corvantis account."},
      {"apple", "email_unverified", std::nullopt,
       "Your Apple email isn't verified. Verify it with Apple, or sign in with email and "
       "password."},
      {"google", "terms_required", "Accept the terms first", "Accept the terms first"},
      {"google", "terms_required", "", "Google sign-in failed. Please try again."},
      {"google", "terms_required", std::nullopt, "Google sign-in failed. Please try again."},
      {"microsoft", "x", m299, m299},
      {"microsoft", "x", m300, "Microsoft sign-in failed. Please try again."},
      {"google", "access_denied", "The user denied", "Sign-in was cancelled."},
      {"facebook", "state_mismatch", std::nullopt,
       "We couldn't verify your that provider sign-in. Please try again."},
      {"google", "Access_denied", std::nullopt, "Google sign-in failed. Please try again."},
      {"google", "providers http 500", std::nullopt, "Google sign-in failed. Please try again."},
      {"apple", "network", std::nullopt,
       "Couldn't reach Corvantis accounts. Check your internet connection."},
      {"apple", "timeout", std::nullopt, "Sign-in timed out. Try again when you're ready."},
      {"apple", "too_many_requests", std::nullopt,
       "Too many sign-in attempts. Wait a few minutes and try again."},
      {"microsoft", "account_exists", std::nullopt,
       "You already have a Corvantis account with this email. Sign in with your email and "
       "password, then connect Microsoft in your account settings on the website."},
      {"google", "email_required", std::nullopt,
       "Google didn't share an email address. Sign in with email and password instead."},
      {"google", "captcha_failed", std::nullopt,
       "Corvantis accounts asked for a bot check that the desktop app can't show. Use email and "
       "password for now."},
      {"apple", "provider_disabled", std::nullopt, kOffApple},
      {"google", "admin_password_only", std::nullopt,
       "Staff accounts sign in with email and password only."},
      {"google", "", std::nullopt, "Google sign-in failed. Please try again."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sign_in_error_message(c.provider, c.code, c.fallback), c.sentence) << c.code;
  }
}

TEST(SignInOutcome, ServerAnswersReadAsOutcomes) {
  struct Case {
    std::uint16_t status;
    const char* body;
    const char* outcome;  // "in <created> <linked>" or "failed <code>|<message>|<terms>"
  };
  // The flags need JSON true: the string "true" leaves account_created at 0, and "yes" does not
  // ask for terms. Terms are needed when the code is "terms_required" or data.needs_terms is true.
  // A missing, empty or non-string code becomes "http_" and the status, while a success status
  // without tokens gives "bad_response".
  const Case cases[] = {
      {200, kRulesPair, "in 0 0"},
      {201, kRulesPair, "in 0 0"},
      {200,
       R"({"access_token":"A","access_expires_at":1,"refresh_token":"R","refresh_expires_at":2,)"
       R"("account_created":true,"linked":true})",
       "in 1 1"},
      {200,
       R"({"access_token":"A","access_expires_at":1,"refresh_token":"R","refresh_expires_at":2,)"
       R"("account_created":"true"})",
       "in 0 0"},
      {200, "{}", "failed bad_response|Unexpected sign-in response|0"},
      {403, R"({"code":"terms_required","message":"Terms"})", "failed terms_required|Terms|1"},
      {400, R"({"data":{"needs_terms":true}})", "failed http_400|-|1"},
      {400, R"({"code":"","data":{"needs_terms":"yes"},"message":""})", "failed http_400||0"},
      {500, "<html>", "failed http_500|-|0"},
      {409, R"({"code":5,"message":7})", "failed http_409|-|0"},
  };
  for (const Case& c : cases) {
    // A body that isn't JSON goes in as null, so a 500 with an HTML page still gives a failure
    // with its status, "http_500".
    Result<Json> body = parse_json(c.body);
    SignInOutcome outcome = parse_signin_response("google", c.status, body ? body.value() : Json());
    std::string text;
    // Each outcome is folded into one line of text, so a single comparison covers both kinds. A
    // sign-in must also carry the provider it was given and the refresh token from the body.
    if (auto* in = std::get_if<SignedInOutcome>(&outcome)) {
      text =
          std::string("in ") + (in->account_created ? "1" : "0") + " " + (in->linked ? "1" : "0");
      EXPECT_EQ(in->provider, "google");
      EXPECT_EQ(in->tokens.refresh_token, "R");
    } else {
      const auto& failed = std::get<FailedOutcome>(outcome);
      // "-" stands for no message at all. An empty message from the server prints as nothing,
      // which is why one row expects "http_400||0" and others "|-|".
      text = "failed " + failed.code + "|" + failed.message.value_or("-") + "|" +
             (failed.needs_terms ? "1" : "0");
    }
    EXPECT_EQ(text, c.outcome) << c.status << " " << c.body;
  }
}

TEST(SignInOutcome, IdTokenShape) {
  // "a.b." is 4 bytes, so the token is 8191 bytes long and passes. With one more byte it is 8192
  // and must fail, though it still has its two dots.
  const std::string two_dots = "a.b." + std::string(8191 - 4, 'x');
  struct Case {
    std::optional<std::string> token;
    bool passes;
  };
  // Only the number of dots and the length count here: exactly two dots, with parts that may be
  // empty, so ".." passes. A missing token fails like a misshapen one.
  const Case cases[] = {
      {two_dots, true},          {two_dots + "x", false},     {std::string("a.b.c.d"), false},
      {std::string(".."), true}, {std::string("a.b"), false}, {std::nullopt, false},
  };
  for (const Case& c : cases) {
    // A failure prints the token's size, not its text, which can run to 8192 characters.
    EXPECT_EQ(check_id_token_shape(c.token).has_value(), c.passes)
        << (c.token ? c.token->size() : 0);
  }
}

TEST(SignInOutcome, IdTokenSubmission) {
  const std::string path = "/wp-json/corvantis/v1/auth/google";
  // The start time comes from the steady clock, so a change of the system's time can't make a
  // sign-in look older or younger.
  const PendingSocialSignIn fresh{"google", "a.b.c", "N", std::chrono::steady_clock::now()};
  struct Case {
    testing::ScriptedReply reply;
    bool accept;
    const char* result;  // "in", "terms", or the failure sentence
  };
  // The same terms answer ends in two ways. Without acceptance it gives back a pending sign-in
  // that can be sent again. Once the terms were accepted it is a failure, shown with the server's
  // message if there is one, so the rider isn't asked a second time.
  const Case cases[] = {
      {{201, kRulesPair}, false, "in"},
      {{403, R"({"code":"terms_required"})"}, false, "terms"},
      {{400, R"({"data":{"needs_terms":true}})"}, false, "terms"},
      {{403, R"({"code":"terms_required","message":"Read the terms"})"}, true, "Read the terms"},
      {{403, R"({"code":"terms_required"})"}, true, "Google sign-in failed. Please try again."},
      {{500, "oops"}, false, "Google sign-in failed. Please try again."},
      {{409, R"({"code":"provider_in_use"})"},
       false,
       "This Google account is connected to a different Corvantis account."},
  };
  for (const Case& c : cases) {
    // A new server for each row keeps the count of requests at one and leaves no scripted reply
    // over for the next row.
    FakeServer server;
    server.script("POST", path, c.reply);
    ServerClient client = std::move(build_http_client(settings_for(server))).value();
    SocialSignInResult result = submit_id_token(client, fresh, c.accept);
    // Turns the result into one word or the failure sentence. "cancelled" is what remains when no
    // other kind matches; no row expects it, so reaching it fails the comparison.
    std::string text = std::holds_alternative<SignedInOutcome>(result)       ? "in"
                       : std::holds_alternative<PendingSocialSignIn>(result) ? "terms"
                       : std::holds_alternative<SignInFailed>(result)
                           ? std::get<SignInFailed>(result).sentence
                           : "cancelled";
    EXPECT_EQ(text, c.result) << c.reply.body;
    // ASSERT rather than EXPECT, because the next check indexes the first request and must not run
    // without one.
    ASSERT_EQ(server.requests().size(), 1u);
    // "accept_terms" is sent only when the terms were accepted; it is left out otherwise, not sent
    // as false. The provider is not in the body because the path names it.
    EXPECT_EQ(
        server.requests()[0].body,
        c.accept ? R"({"accept_terms":true,"client":"gearloom-win","id_token":"a.b.c","nonce":"N"})"
                 : R"({"client":"gearloom-win","id_token":"a.b.c","nonce":"N"})");
  }

  // 600 s old still goes; 601 s old fails without a request.
  FakeServer server;
  server.script("POST", path, {200, kRulesPair});
  ServerClient client = std::move(build_http_client(settings_for(server))).value();
  // Only the start time differs from the rows above, so the failure can come from nothing but the
  // age.
  PendingSocialSignIn old = fresh;
  old.started = std::chrono::steady_clock::now() - 601s;
  // Accepting the terms does not renew the sign-in: the age counts from its start, even on the
  // second submission.
  SocialSignInResult expired = submit_id_token(client, old, true);
  ASSERT_TRUE(std::holds_alternative<SignInFailed>(expired));
  EXPECT_EQ(std::get<SignInFailed>(expired).sentence, "That sign-in expired. Please start again.");
  // The reply scripted above is still unused at this point, and the younger sign-in below takes
  // it.
  EXPECT_TRUE(server.requests().empty());
  // Uses 599 s rather than 600 because time passes between this line and the check inside
  // submit_id_token. At exactly 600 s that delay could carry the age over the limit and make the
  // test fail now and then.
  old.started = std::chrono::steady_clock::now() - 599s;
  EXPECT_TRUE(std::holds_alternative<SignedInOutcome>(submit_id_token(client, old, true)));
}

TEST(SocialRoutes, AuthorizationAddresses) {
  // The fields are the client id, the redirect address, the state and the nonce. The redirect
  // address is encoded whole, with ":" as %3A and "/" as %2F, so it stays a single parameter, and
  // the spaces between the scopes become "+".
  EXPECT_EQ(google_authorization_url({kClientId, "http://127.0.0.1:47613/oauth/google", "S", "N"}),
            "https://accounts.google.com/o/oauth2/v2/auth?client_id=" + kClientId +
                "&redirect_uri=http%3A%2F%2F127.0.0.1%3A47613%2Foauth%2Fgoogle"
                "&response_type=id_token&scope=openid+email+profile&state=S&nonce=N"
                "&prompt=select_account");
  // Trailing "/"s of the base go; the path stays as the server gave it.
  for (const char* base : {"https://a.example", "https://a.example/", "https://a.example//"}) {
    // With none, one or two slashes at the end of the base the address is the same, since the path
    // brings its own leading slash. The last two fields are the state and the PKCE challenge,
    // which is sent with its method, S256.
    EXPECT_EQ(broker_authorization_url(
                  {base, "/wp-json/x", "apple", "http://127.0.0.1:5/callback", "S", "C"}),
              "https://a.example/wp-json/x?provider=apple&client=gearloom-win"
              "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5%2Fcallback&response_type=code&state=S"
              "&code_challenge=C&code_challenge_method=S256")
        << base;
  }
  // Form encoding, not plain percent-encoding: a space becomes "+", "*" stays, and "~" is escaped
  // as %7E. Characters outside ASCII are escaped byte by byte, so the two bytes of "é" give
  // %C3%A9.
  EXPECT_EQ(form_urlencode({{"a b", "*-._~!'()+/?=&\xC3\xA9"}}),
            "a+b=*-._%7E%21%27%28%29%2B%2F%3F%3D%26%C3%A9");
  // The arguments are the code, the verifier and the redirect address, in that order. All three
  // are strings, so swapping two would still compile; the distinct letters show it here.
  EXPECT_EQ(write_json(code_exchange_body("c", "v", "u")),
            R"({"client":"gearloom-win","code":"c","code_verifier":"v",)"
            R"("grant_type":"authorization_code","redirect_uri":"u"})");
}

TEST(SocialRoutes, RandomTokensAndTheChallenge) {
  // The base64url alphabet, without "=": a token can go into an address without any escaping.
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  // The lengths follow from six bits a character without padding: 24 bytes are 192 bits, exactly
  // 32 characters, and 32 bytes are 256 bits, which need 43.
  for (auto [bytes, length] : {std::pair{24u, 32u}, std::pair{32u, 43u}}) {
    std::string a = random_url_token(bytes).value();
    std::string b = random_url_token(bytes).value();
    EXPECT_EQ(a.size(), length);
    EXPECT_EQ(a.find_first_not_of(alphabet), std::string::npos) << a;
    // Two draws of at least 24 random bytes practically never match, so equal tokens would mean a
    // fixed or repeated source.
    EXPECT_NE(a, b);
  }
  // RFC 7636, appendix B.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // These bytes reach both characters in which base64url differs from base64: their bits split
  // into 62 "-", 63 "_" and, with two zero bits added, 60 "8". The padding "=" is left out.
  EXPECT_EQ(encode_base64url("\xFB\xFF"), "-_8");
}

}  // namespace
}  // namespace gearloom
