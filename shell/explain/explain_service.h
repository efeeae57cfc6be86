// The two network steps of an explanation: the tuning service's token for
// the signed-in rider (from the accounts server, with the one renewal of a
// refused session that every signed-in call shares, session_renewal.h), and
// one post of the request to the tuning service. Neither holds a lock while
// it waits on a server; neither judges the service's reply.
#pragma once

#include <string>

#include "engine/core/result.h"
#include "engine/session/explain_request.h"
#include "net/http_client.h"
#include "shell/account/auth_state.h"
#include "shell/platform/platform.h"

namespace gearloom {

inline constexpr const char* kExplainPath = "/v1/ravolt/tune/explain";

// The community token's text; "signed_out" with no request when nobody is
// signed in, else the failed call's text ("signed_out", "timeout",
// "network", "community token http {}", a renewal's sentence). A renewed
// pair is kept (credential store, then `Auth`) as soon as the renewal
// answers, while `Auth` still holds the session it started from.
Result<std::string> signed_in_community_token(Auth& auth, Platform& platform,
                                              const ServerSettings& settings);

// One POST of the request, written by write_explain_request as compact JSON,
// to the tuning-service base + kExplainPath with the token as Bearer,
// "Content-Type" and "Accept" application/json: the status with the body
// (null when not JSON), or "timeout" / "network".
Result<HttpReply> post_explain_request(ServerClient& client, const std::string& token,
                                       const ExplainRequest& request);

}  // namespace gearloom
