// A request made for the signed-in rider, with the one renewal of the
// session when the server refuses the access token:
//
// 1. Copy the pair and the session number out of `Auth` ("signed_out" with
//    no request when nobody is signed in).
// 2. Run the call with the access token; anything but "signed_out" is the
//    answer.
// 3. Renew with the copied refresh token; a failed renewal is the answer.
//    A refused one ("signed_out") ends the session copied in 1 (see 6);
//    any other failure changes nothing.
// 4. Under `Auth`: still the session copied in 1 -> the new pair replaces
//    it (the account stays) and is stored; signed out meanwhile -> the new
//    pair is dropped (neither `Auth` nor the store) and the answer is
//    "signed_out" with no retry; replaced by another sign-in or renewal ->
//    that one stays and the retry uses its token.
// 5. Run the call once more and answer its result, even "signed_out".
// 6. Whenever the answer is "signed_out" for a session the call used (the
//    renewal refused, or the retry refused too), that session ends as a
//    sign-out does, unless `Auth` has moved on to another one meanwhile: the
//    rider is then signed out everywhere that reads `Auth`, never left
//    holding a session the server no longer takes.
//
// With `account` given, the call is made only for that account's session
// (account_identity.h): a session of another account counts as none in 1
// and 4, so one account's request never goes out with another's token,
// and the other session is never ended by it.
//
// `Auth` is held only to copy or replace; never across a request or a
// credential call's work. Callers may hold `Engine` (taken before `Auth`).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "engine/core/json.h"
#include "engine/core/result.h"
#include "net/http_client.h"
#include "shell/account/auth_state.h"
#include "shell/platform/platform.h"

namespace gearloom {

using SignedInCall = std::function<Result<Json>(ServerClient& client, const std::string& access)>;

Result<Json> call_with_renewal(Auth& auth, Platform& platform, const ServerSettings& settings,
                               const SignedInCall& call,
                               const std::optional<std::string>& account = std::nullopt);

}  // namespace gearloom
