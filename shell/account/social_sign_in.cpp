// The browser sign-in bodies.
#include "shell/account/social_sign_in.h"

#include <mutex>
#include <stdexcept>

#include "net/server_calls.h"
#include "net/sign_in_messages.h"
#include "net/sign_in_providers.h"
#include "net/social_routes.h"
#include "shell/account/auth_state.h"
#include "shell/account/session_change.h"
#include "shell/platform/browser_open.h"

namespace gearloom {

namespace {

// Signs a rider in through the system browser and turns the outcome into the command's answer.
// social_sign_in picks one of two routes from the providers document; each binds a loopback
// listener, opens the browser, waits for the redirect and trades what came back for a result. Both
// routes and the later terms step end in complete_social_sign_in, which starts the session in
// `Auth` or parks a pending sign-in in `Social`. A route borrows its context by reference, so the
// caller must keep it alive until the route returns.
struct RouteRun {
  AppHandle& app;
  ServerClient& client;
  const std::string& provider;
  const std::atomic<bool>& cancel;
  const WaitLimits& limits;
};

// Random bytes are not optional: without them the sign-in stops as a task.
std::string random_token(std::size_t count) {
  Result<std::string> token = random_url_token(count);
  if (!token) throw std::runtime_error(token.error());
  return std::move(token).value();
}

// Null when the redirect did not carry `name`, so an absent parameter differs from an empty one.
// The pointer is into `params` and lasts no longer than that map.
const std::string* param(const QueryParams& params, const char* name) {
  auto it = params.find(name);
  return it == params.end() ? nullptr : &it->second;
}

// The browser opened on `url` and the wait for its redirect: the parameters,
// or how the sign-in ended instead.
std::variant<QueryParams, SocialSignInResult> browse_and_wait(const RouteRun& run,
                                                              const LoopbackListener& listener,
                                                              const std::string& url,
                                                              const std::string& state) {
  if (Status refused = open_in_browser(run.app.platform, url)) {
    return SocialSignInResult(SignInFailed{*refused});
  }
  Result<QueryParams> params = wait_for_sign_in_redirect(listener, state, run.cancel, run.limits);
  if (params) return std::move(params).value();
  // Cancelling gets its own result, so the answer stays the bare word "cancelled" and is not
  // worded as a provider error.
  if (params.error() == "cancelled") return SocialSignInResult(SignInCancelled{});
  return SocialSignInResult(SignInFailed{sign_in_error_message(run.provider, params.error())});
}

SocialSignInResult sign_in_google_direct(const RouteRun& run, const GoogleDirect& route) {
  // Bound before the URL is built, because the redirect address in it has to name the port that
  // was actually obtained from the list.
  Result<LoopbackListener> listener =
      bind_loopback({std::begin(kGooglePorts), std::end(kGooglePorts)}, kGoogleRedirectPath);
  if (!listener) return SignInFailed{listener.error()};
  const std::string state = random_token(24);
  // `state` goes to the URL and to the wait, to match the redirect to this attempt; `nonce` goes
  // to the URL and on with the ID token, to match the token to it.
  const std::string nonce = random_token(24);
  const std::string url = google_authorization_url(
      {route.web_client_id, listener.value().redirect_uri(), state, nonce});
  auto waited = browse_and_wait(run, listener.value(), url, state);
  if (auto* ended = std::get_if<SocialSignInResult>(&waited)) return std::move(*ended);
  const QueryParams& params = std::get<QueryParams>(waited);

  // Looked at before the token: a redirect that reports an error would otherwise end as
  // "social_token_invalid" and hide the reason.
  if (const std::string* error = param(params, "error")) {
    return SignInFailed{sign_in_error_message(run.provider, *error)};
  }
  const std::string* given = param(params, "id_token");
  std::optional<std::string> token =
      check_id_token_shape(given ? std::optional<std::string>(*given) : std::nullopt);
  if (!token) return SignInFailed{sign_in_error_message(run.provider, "social_token_invalid")};
  // `false` says the terms are not accepted yet; if the result is a pending sign-in,
  // accept_terms_sign_in submits it with `true`.
  return submit_id_token(
      run.client,
      PendingSocialSignIn{run.provider, std::move(*token), nonce, std::chrono::steady_clock::now()},
      false);
}

SocialSignInResult sign_in_broker(const RouteRun& run, const DesktopBroker& route) {
  // Port 0 lets the system pick a free port, so the redirect address is known only after the bind.
  Result<LoopbackListener> listener = bind_loopback({0}, kBrokerRedirectPath);
  if (!listener) return SignInFailed{listener.error()};
  const std::string state = random_token(24);
  // Only the challenge made from the verifier passes through the browser; the verifier itself goes
  // with the code in the exchange, which shows that both come from the same client (PKCE).
  const std::string verifier = random_token(32);
  const std::string redirect_uri = listener.value().redirect_uri();
  const std::string url =
      broker_authorization_url({run.client.settings().accounts_base, route.authorize_path,
                                run.provider, redirect_uri, state, pkce_challenge(verifier)});
  auto waited = browse_and_wait(run, listener.value(), url, state);
  if (auto* ended = std::get_if<SocialSignInResult>(&waited)) return std::move(*ended);
  const QueryParams& params = std::get<QueryParams>(waited);

  if (const std::string* error = param(params, "error")) {
    const std::string* description = param(params, "error_description");
    return SignInFailed{sign_in_error_message(
        run.provider, *error,
        description ? std::optional<std::string>(*description) : std::nullopt)};
  }
  const std::string* code = param(params, "code");
  if (!code) return SignInFailed{sign_in_error_message(run.provider, "social_token_invalid")};
  // OAuth expects the exchange to repeat the redirect address of the authorization request, so
  // both use the same string.
  Result<HttpReply> reply =
      exchange_authorization_code(run.client, route.token_path, *code, verifier, redirect_uri);
  if (!reply) return SignInFailed{sign_in_error_message(run.provider, reply.error())};
  SignInOutcome outcome =
      parse_signin_response(run.provider, reply.value().status, reply.value().body);
  if (auto* signed_in = std::get_if<SignedInOutcome>(&outcome)) return std::move(*signed_in);
  // The broker route has no terms step: a request for it fails like any other.
  const FailedOutcome& failed = std::get<FailedOutcome>(outcome);
  return SignInFailed{sign_in_error_message(run.provider, failed.code, failed.message)};
}

// The account is read before begin_session, so a failed read starts no session and the new tokens
// are dropped. `answer` is built first because the session then takes the tokens and the account
// by move.
Result<Json> finish_signed_in(AppHandle& app, SignedInOutcome outcome) {
  Result<ServerClient> client = build_http_client(app.server);
  if (!client) return std::move(client).take_error();
  Result<Json> account = fetch_account(client.value(), outcome.tokens.access_token);
  if (!account) return std::move(account).take_error();
  Json answer{{"account_created", outcome.account_created},
              {"linked", outcome.linked},
              {"me", account.value()},
              {"provider", outcome.provider}};
  begin_session(app.states.get<Auth>(), app.platform,
                SignedInSession{std::move(outcome.tokens), std::move(account).value()});
  return answer;
}

}  // namespace

Result<Json> complete_social_sign_in(AppHandle& app, SocialSignInResult result) {
  if (auto* failed = std::get_if<SignInFailed>(&result)) return make_error(failed->sentence);
  if (std::holds_alternative<SignInCancelled>(result)) return make_error("cancelled");
  if (auto* pending = std::get_if<PendingSocialSignIn>(&result)) {
    // The provider is copied out before the pending sign-in is moved into `Social`, where it
    // replaces an older one.
    Json answer{{"needs_terms", true}, {"provider", pending->provider}};
    Social& social = app.states.get<Social>();
    std::lock_guard<std::mutex> hold(social.lock);
    social.pending = std::move(*pending);
    return answer;
  }
  return finish_signed_in(app, std::move(std::get<SignedInOutcome>(result)));
}

Result<Json> social_sign_in(AppHandle& app, const std::string& provider,
                            std::shared_ptr<std::atomic<bool>> cancel, const WaitLimits& limits) {
  Result<ServerClient> client = build_http_client(app.server);
  if (!client) return std::move(client).take_error();
  Result<SignInProviders> providers = fetch_sign_in_providers(client.value());
  if (!providers) return make_error(sign_in_error_message(provider, providers.error()));
  Result<SignInRoute> route = choose_sign_in_route(providers.value(), provider);
  if (!route) return std::move(route).take_error();

  const RouteRun run{app, client.value(), provider, *cancel, limits};
  SocialSignInResult result =
      std::holds_alternative<GoogleDirect>(route.value())
          ? sign_in_google_direct(run, std::get<GoogleDirect>(route.value()))
          : sign_in_broker(run, std::get<DesktopBroker>(route.value()));
  return complete_social_sign_in(app, std::move(result));
}

Result<Json> accept_terms_sign_in(AppHandle& app, PendingSocialSignIn pending) {
  Result<ServerClient> client = build_http_client(app.server);
  if (!client) return std::move(client).take_error();
  // Shares the ending of the first step, so a result that asks for the terms again is parked in
  // `Social` once more.
  return complete_social_sign_in(app, submit_id_token(client.value(), std::move(pending), true));
}

}  // namespace gearloom
