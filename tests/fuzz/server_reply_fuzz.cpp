// The readers of the accounts server's replies: the body as one JSON value,
// then the token pair and the community token read from it, and the texts
// made of a reply for the rider. A pair or a token that is read must be
// what the reply holds, member for member, must hold no control byte, and
// each reader must agree with itself on the object and the array form.
// Every text shown from a reply (a refused login, a refused Garage write, a
// refused social sign-in, the account's names) and the shown form of the
// raw bytes themselves stay within 300 characters and "…", hold no control
// character and no direction control (U+202A-U+202E, U+2066-U+2069) and are
// well-formed UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/text.h"
#include "net/http_client.h"
#include "net/oauth.h"
#include "net/server_calls.h"
#include "net/server_text.h"
#include "net/sign_in_messages.h"
#include "net/sign_in_outcome.h"
#include "tests/fuzz/fuzz_support.h"

using namespace gearloom;

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

bool is_direction_control(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// A text fit to show: bounded, no control character, no direction control,
// well-formed UTF-8.
void require_shown(std::string_view text, const char* what) {
  fuzz::require(is_valid_utf8(text), what);
  const std::size_t count = count_scalars(text);
  fuzz::require(
      count <= kServerTextChars || (count == kServerTextChars + 1 && text.ends_with(kEllipsis)),
      what);
  std::string_view rest = text;
  while (!rest.empty()) {
    const Utf8Step step = decode_utf8_front(rest);
    fuzz::require(step.scalar >= 0x20 && !(step.scalar >= 0x7F && step.scalar <= 0x9F), what);
    fuzz::require(!is_direction_control(step.scalar), what);
    rest.remove_prefix(step.length);
  }
}

void check_tokens(const Json& body) {
  if (std::optional<TokenPair> pair = parse_token_pair(body)) {
    fuzz::require(
        !holds_control_byte(pair->access_token) && !holds_control_byte(pair->refresh_token),
        "a token pair holds a control byte");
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
    fuzz::require(!holds_control_byte(token->token), "a community token holds a control byte");
    const Json as_object = Json{{"token", token->token}, {"expires_at", token->expires_at}};
    std::optional<CommunityToken> again = read_community_token(as_object);
    fuzz::require(again && again->token == token->token && again->expires_at == token->expires_at,
                  "a community token read back from its object form differs");
  }
}

void check_texts(std::string_view raw, const Json& body) {
  const std::string shown = shown_server_text(raw);
  require_shown(shown, "the shown form of the bytes is not fit to show");
  fuzz::require(shown_server_text(shown) == shown, "a shown text changes when shown again");

  const std::string refused = refused_sign_in_text(401, body);
  require_shown(refused, "a refused login's text is not fit to show");
  fuzz::require(refused.find_first_not_of(' ') != std::string::npos,
                "a refused login's text is blank");
  const std::string garage = garage_write_error(409, body);
  fuzz::require(garage.starts_with("garage http 409"), "a Garage write error lost its status");
  // The server's words follow the status and ": ", and are held to what a
  // shown text may be.
  std::string_view words =
      std::string_view(garage).substr(std::string_view("garage http 409").size());
  if (words.starts_with(": ")) words.remove_prefix(2);
  require_shown(words, "a Garage write error is not fit to show");
  const Json account = shown_account(body);
  fuzz::require(account.is_object() == body.is_object() && account.size() == body.size(),
                "the account lost or gained members");
  if (account.is_object()) {
    for (const char* key : {"display_name", "name"}) {
      const auto it = account.find(key);
      if (it != account.end() && it->is_string()) {
        require_shown(it->get_ref<const std::string&>(), "an account name is not fit to show");
      }
    }
  }
  for (std::uint16_t status : {200, 400, 403}) {
    SignInOutcome outcome = parse_signin_response("google", status, body);
    if (const auto* failed = std::get_if<FailedOutcome>(&outcome)) {
      require_shown(sign_in_error_message("google", failed->code, failed->message),
                    "a social sign-in sentence is not fit to show");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::input_text(data, size);
  const Json body = read_reply_body(text);
  check_tokens(body);
  check_texts(text, body);
  return 0;
}
