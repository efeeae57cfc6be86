// The sign-in failure sentences.
#include "net/sign_in_messages.h"

#include <string_view>

#include "engine/core/fmt.h"
#include "net/server_text.h"
#include "net/sign_in_providers.h"

namespace gearloom {

namespace {

struct CodeSentence {
  std::string_view code;
  std::string_view sentence;  // "{}" is the provider's display name
};

// Searched from the top, and the first equal code wins. Codes that mean the same to the rider have
// an entry each with the same sentence, so a change of wording must be made in all of them.
constexpr CodeSentence kSentences[] = {
    {"timeout", "Sign-in timed out. Try again when you're ready."},
    {"network", "Couldn't reach Corvantis accounts. Check your internet connection."},
    {"cancelled", "Sign-in was cancelled."},
    {"access_denied", "Sign-in was cancelled."},
    {"rate_limited", "Too many sign-in attempts. Wait a few minutes and try again."},
    {"too_many_requests", "Too many sign-in attempts. Wait a few minutes and try again."},
    {"invalid_grant", "We couldn't verify your {} sign-in. Please try again."},
    {"state_mismatch", "We couldn't verify your {} sign-in. Please try again."},
    {"social_token_invalid", "We couldn't verify your {} sign-in. Please try again."},
    {"account_exists",
     "You already have a Corvantis account with this email. Sign in with your email and "
     "password, then connect {} in your account settings on the website."},
    {"email_required",
     "{} didn't share an email address. Sign in with email and password instead."},
    {"captcha_failed",
     "Corvantis accounts asked for a bot check that the desktop app can't show. Use email and "
     "password for now."},
    {"provider_in_use", "This {} account is connected to a different Corvantis account."},
    {"email_unverified",
     "Your {} email isn't verified. Verify it with {}, or sign in with email and password."},
    {"provider_disabled",
     "{} sign-in isn't switched on for Corvantis accounts yet. Use email and password for now."},
    {"admin_link_refused", "Staff accounts sign in with email and password only."},
    {"admin_password_only", "Staff accounts sign in with email and password only."},
};

}  // namespace

std::string sign_in_error_message(const std::string& provider, const std::string& code,
                                  const std::optional<std::string>& fallback) {
  // Looked up before the search because the closing generic sentence needs the name as well.
  const std::string name = provider_display_name(provider);
  for (const CodeSentence& entry : kSentences) {
    // The name is passed twice because the "email_unverified" sentence has two places for it; the
    // others use one or none. A code found here ends the search, so the server's own text is not
    // shown for it.
    if (entry.code == code) return fill(entry.sentence, {name, name});
  }
  // A fallback of 300 bytes or more is dropped whole, not shortened, and the generic sentence is
  // used. The limit counts bytes before cleaning, so a text with many multi-byte characters
  // reaches it with fewer than 300 characters.
  if (fallback && !fallback->empty() && fallback->size() <= 299) {
    return shown_server_text(*fallback);
  }
  return name + " sign-in failed. Please try again.";
}

}  // namespace gearloom
