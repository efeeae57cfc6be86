// Reading the accounts server's answer to a social sign-in, and sending the
// ID token.
#include "net/sign_in_outcome.h"

#include <algorithm>

#include "engine/core/fmt.h"
#include "net/server_calls.h"
#include "net/sign_in_messages.h"

namespace gearloom {

namespace {

// Only a real JSON true counts; 1, "true", null and a missing member all read as false.
bool boolean_member(const Json& body, const char* name) {
  if (!body.is_object()) return false;
  auto it = body.find(name);
  return it != body.end() && it->is_boolean() && it->get<bool>();
}

// Returns a copy, so the code and message kept in a FailedOutcome do not depend on the reply's
// body.
std::optional<std::string> text_member(const Json& body, const char* name) {
  if (!body.is_object()) return std::nullopt;
  auto it = body.find(name);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// "/data/needs_terms" when it is a JSON boolean.
std::optional<bool> data_needs_terms(const Json& body) {
  if (!body.is_object()) return std::nullopt;
  auto data = body.find("data");
  if (data == body.end() || !data->is_object()) return std::nullopt;
  auto flag = data->find("needs_terms");
  if (flag == data->end() || !flag->is_boolean()) return std::nullopt;
  return flag->get<bool>();
}

bool expired(const PendingSocialSignIn& pending) {
  // The age is held at zero or more, so a `started` later than now counts as fresh. An age of
  // exactly 600 seconds is still accepted.
  const auto age = std::max(std::chrono::steady_clock::now() - pending.started,
                            std::chrono::steady_clock::duration::zero());
  return age > kPendingSignInLife;
}

}  // namespace

SignInOutcome parse_signin_response(const std::string& provider, std::uint16_t status,
                                    const Json& body) {
  if (status == 200 || status == 201) {
    std::optional<TokenPair> tokens = parse_token_pair(body);
    // A success status without a token pair is a failure of its own; the body's "code" and
    // "message" are not read in this case.
    if (!tokens) return FailedOutcome{"bad_response", "Unexpected sign-in response", false};
    return SignedInOutcome{std::move(*tokens), provider, boolean_member(body, "account_created"),
                           boolean_member(body, "linked")};
  }
  FailedOutcome failed;
  std::optional<std::string> code = text_member(body, "code");
  // An empty "code" is treated like a missing one, so a 403 then gives "http_403" and the code is
  // never empty.
  failed.code = code && !code->empty() ? *code : "http_" + fmt_uint(status);
  // Either sign is enough: the code "terms_required", or a true "needs_terms" inside "data" under
  // any other code.
  failed.needs_terms = failed.code == "terms_required" || data_needs_terms(body).value_or(false);
  failed.message = text_member(body, "message");
  return failed;
}

std::optional<std::string> check_id_token_shape(const std::optional<std::string>& token) {
  if (!token || token->size() > 8191) return std::nullopt;
  // Two dots separate the three parts of a compact JWT. Only the dots and the length are looked
  // at, so the parts are neither decoded nor verified here.
  if (std::count(token->begin(), token->end(), '.') != 2) return std::nullopt;
  return token;
}

Json id_token_body(const PendingSocialSignIn& pending, bool accept_terms) {
  Json body{{"client", kLoginClient}, {"id_token", pending.id_token}, {"nonce", pending.nonce}};
  // The member is left out, not sent as false, when the terms have not been accepted.
  if (accept_terms) body["accept_terms"] = true;
  return body;
}

SocialSignInResult submit_id_token(ServerClient& client, PendingSocialSignIn pending,
                                   bool accept_terms) {
  // Checked before anything is sent, so an expired ID token never leaves the program.
  if (expired(pending)) return SignInFailed{kSignInExpired};
  Result<HttpReply> reply = send_json_post(
      client, client.settings().accounts_base + kApiPath + "/auth/" + pending.provider,
      std::nullopt, id_token_body(pending, accept_terms));
  // The transport words "timeout" and "network" double as codes in the sentence table.
  if (!reply) return SignInFailed{sign_in_error_message(pending.provider, reply.error())};
  SignInOutcome outcome =
      parse_signin_response(pending.provider, reply.value().status, reply.value().body);
  if (auto* signed_in = std::get_if<SignedInOutcome>(&outcome)) return std::move(*signed_in);
  FailedOutcome& failed = std::get<FailedOutcome>(outcome);
  // The pending sign-in goes back with its original `started`, so the time the rider spends on the
  // terms counts towards the same 600 seconds. If the server asks again after acceptance, the
  // result is a failure, which keeps the rider from going round the terms step endlessly.
  if (failed.needs_terms && !accept_terms) return pending;
  return SignInFailed{sign_in_error_message(pending.provider, failed.code, failed.message)};
}

}  // namespace gearloom
