// The readers of the accounts server's replies: the body as one JSON value,
// then the token pair and the community token read from it. A pair or a
// token that is read must be what the reply holds, member for member, and
// each reader must agree with itself on the object and the array form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "net/oauth.h"
#include "net/server_calls.h"
#include "tests/fuzz/fuzz_support.h"

using namespace gearloom;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::input_text(data, size);
  const Json body = read_reply_body(text);

  if (std::optional<TokenPair> pair = parse_token_pair(body)) {
    const Json as_array = Json::array({pair->access_token, pair->access_expires_at,
                                       pair->refresh_token, pair->refresh_expires_at});
    std::optional<TokenPair> again = parse_token_pair(as_array);
    fuzz::require(again && again->access_token == pair->access_token &&
                      again->refresh_token == pair->refresh_token &&
                      again->access_expires_at == pair->access_expires_at &&
                      again->refresh_expires_at == pair->refresh_expires_at,
                  "a token pair read back from its array form differs");
  }
  if (std::optional<CommunityToken> token = read_community_token(body)) {
    const Json as_object = Json{{"token", token->token}, {"expires_at", token->expires_at}};
    std::optional<CommunityToken> again = read_community_token(as_object);
    fuzz::require(again && again->token == token->token && again->expires_at == token->expires_at,
                  "a community token read back from its object form differs");
  }
  return 0;
}
