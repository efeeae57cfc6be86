// The explanation's token and post.
#include "shell/explain/explain_service.h"

#include "engine/session/explain_request_write.h"
#include "net/server_calls.h"
#include "shell/account/session_renewal.h"

namespace gearloom {

// Fetches the community token through the shared renewal wrapper and posts the request with a
// token the caller passes in. The two calls share no state, so the caller runs the first, checks
// its result and hands the text to the second.
Result<std::string> signed_in_community_token(Auth& auth, Platform& platform,
                                              const ServerSettings& settings) {
  Result<Json> token =
      call_with_renewal(auth, platform, settings,
                        [](ServerClient& client, const std::string& access) -> Result<Json> {
                          Result<CommunityToken> fetched = fetch_community_token(client, access);
                          if (!fetched) return std::move(fetched).take_error();
                          // The wrapper's callback answers Json, so the token travels as a JSON
                          // string and is moved out again as text below.
                          return Json(std::move(fetched.value().token));
                        });
  if (!token) return std::move(token).take_error();
  return std::move(token.value().get_ref<std::string&>());
}

Result<HttpReply> post_explain_request(ServerClient& client, const std::string& token,
                                       const ExplainRequest& request) {
  return send_json_post(client, client.settings().tune_base + kExplainPath, token,
                        write_explain_request(request));
}

}  // namespace gearloom
