// The bodies of the browser sign-in commands: `social_sign_in` (the
// providers document, the route, the browser, the wait on the loopback
// listener, the server call) and `accept_terms_sign_in` (the terms step),
// both ending in `complete_social_sign_in`, which keeps the session in
// `Auth` (and the refresh token in the store) or the pending sign-in in
// `Social`. They run on a network worker and hold no lock while they wait.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "engine/core/json.h"
#include "engine/core/result.h"
#include "net/loopback_listener.h"
#include "net/sign_in_outcome.h"
#include "shell/platform/app.h"

namespace gearloom {

// The command's answer: {"account_created","linked","me","provider"} or
// {"needs_terms":true,"provider"}; or its failure text ("cancelled" when
// the rider cancelled on the desktop). A failure of the system's random
// source stops the task ("OS random source").
Result<Json> social_sign_in(AppHandle& app, const std::string& provider,
                            std::shared_ptr<std::atomic<bool>> cancel,
                            const WaitLimits& limits = {});

// The terms step after the rider accepted.
Result<Json> accept_terms_sign_in(AppHandle& app, PendingSocialSignIn pending);

// Signed in: reads the account with the new token, then keeps the session;
// needs terms: keeps the pending sign-in in `Social`; otherwise the text.
Result<Json> complete_social_sign_in(AppHandle& app, SocialSignInResult result);

}  // namespace gearloom
