// Who a signed-in account is: its identity as the accounts server gives it
// in the account reply, which the Garage's changes are kept under, and its
// name fit to show.
//
// The identity is "id:" and the reply's "id" (a text, or a whole number in
// decimal); a reply without one is known by its e-mail, "email:" and the
// text "email" with its ASCII letters in lower case; a reply with neither
// is the empty identity, which every such account shares (their Garages
// cannot be told apart, so they are one, as before identities were kept).
#pragma once

#include <optional>
#include <string>

#include "engine/core/json.h"
#include "shell/account/auth_state.h"

namespace gearloom {

struct AccountIdentity {
  std::string key;
  std::string name;
};

std::string account_key(const Json& account);

// The account's text "display_name", else "name", else "", made fit to
// show (at most 300 characters, no control characters).
std::string account_display_name(const Json& account);

// The signed-in account, or none; `Auth` is held only to read it.
std::optional<AccountIdentity> signed_in_account(Auth& auth);

}  // namespace gearloom
