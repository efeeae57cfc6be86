// Which social providers the accounts server opens and how each signs in:
// the providers document read and checked piece by piece, the route of one
// provider, and the reply of `sign_in_options`. Provider ids are "google",
// "microsoft" and "apple", compared byte for byte.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/result.h"
#include "net/http_client.h"

namespace gearloom {

// The accounts server's own authorize and token endpoints.
struct DesktopBroker {
  std::string authorize_path;
  std::string token_path;
  std::vector<std::string> providers;  // document order, duplicates kept
};

struct SignInProviders {
  std::string web_client_id;  // as sent, even when it has not the Google form
  std::optional<DesktopBroker> desktop;
  bool google = false;  // enabled and a well-formed web client id
  bool microsoft = false;
  bool apple = false;
};

struct GoogleDirect {
  std::string web_client_id;
};

using SignInRoute = std::variant<GoogleDirect, DesktopBroker>;

// The suffix every Google OAuth client id ends in (27 bytes).
inline constexpr std::string_view kGoogleClientSuffix = ".apps.googleusercontent.com";

// "Google", "Microsoft", "Apple", else "that provider".
std::string provider_display_name(const std::string& provider);

// The string elements that are a provider id, in order; the rest dropped.
std::vector<std::string> read_desktop_providers(const Json& elements);

// Digits, "-", lower-case letters and digits, then the Google suffix.
bool is_google_client_id(const std::string& id);

// The document as read from a 200 reply (any JSON value; no error).
SignInProviders read_sign_in_providers(const Json& document);

// GET /auth/providers: the document read, or "network" / "providers http {}".
Result<SignInProviders> fetch_sign_in_providers(ServerClient& client);

// The route, or "Unknown sign-in option." / the "isn't switched on" sentence.
Result<SignInRoute> choose_sign_in_route(const SignInProviders& providers,
                                         const std::string& provider);

// {"available":true,"mode":...} or {"available":false,"reason":...}.
Json provider_option_json(const SignInProviders& providers, const std::string& provider);

// The body of `sign_in_options`: {"apple":o,"google":o,"microsoft":o}, or
// the fetch's error text unchanged.
Result<Json> list_sign_in_options(const ServerSettings& settings);

}  // namespace gearloom
