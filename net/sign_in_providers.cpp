// Reading the providers document and choosing a route.
#include "net/sign_in_providers.h"

#include "engine/core/fmt.h"
#include "net/server_calls.h"

namespace gearloom {

namespace {

// Turns the accounts server's providers document into a SignInProviders value and picks from it
// how one provider signs in. The reading helpers answer null, false or nullopt for a missing or
// mistyped member, so a malformed document closes options instead of failing the read.
// list_sign_in_options builds a client, fetches and reads the document, then asks for the route of
// one id after another; a route's error text becomes that option's reason. Nothing is kept between
// calls.
bool is_provider_id(const std::string& id) {
  return id == "google" || id == "microsoft" || id == "apple";
}

// The pointer leads into `object`, so it holds only while that value lives unchanged. A value that
// is not an object answers null, like a missing member.
const Json* member(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// The string "true" and the number 1 both count as false.
bool is_true(const Json* value) {
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

// "enabled" of the object `name`, true only when it is JSON true.
bool enabled(const Json& root, const char* name) {
  const Json* provider = member(root, name);
  return provider != nullptr && is_true(member(*provider, "enabled"));
}

// The path is joined to the accounts base as it stands, so it must be rooted under the prefix and
// hold neither ".." nor "://". Lengths from 9 bytes (the bare prefix) to 199 pass.
bool is_broker_path(const std::string& path) {
  return path.size() >= 9 && path.starts_with("/wp-json/") &&
         path.find("..") == std::string::npos && path.find("://") == std::string::npos &&
         path.size() < 200;
}

std::optional<DesktopBroker> read_desktop(const Json& root) {
  const Json* desktop = member(root, "desktop");
  if (desktop == nullptr || !desktop->is_object()) return std::nullopt;
  const Json* authorize = member(*desktop, "authorize_path");
  const Json* token = member(*desktop, "token_path");
  if (authorize == nullptr || !authorize->is_string() || token == nullptr || !token->is_string()) {
    return std::nullopt;
  }
  DesktopBroker broker{authorize->get<std::string>(), token->get<std::string>(), {}};
  if (!is_broker_path(broker.authorize_path) || !is_broker_path(broker.token_path)) {
    return std::nullopt;
  }
  const Json* providers = member(*desktop, "providers");
  // A missing or mistyped list drops the whole broker, while an empty array keeps a broker that
  // lists no provider, which choose_sign_in_route passes over.
  if (providers == nullptr || !providers->is_array()) return std::nullopt;
  broker.providers = read_desktop_providers(*providers);
  return broker;
}

// Empty text passes, so is_google_client_id tests for empty parts itself.
bool all_of(std::string_view text, bool (*allowed)(char)) {
  for (char c : text) {
    if (!allowed(c)) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower_or_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'z'); }

// Expects an id that passed is_provider_id; any other text would read the Apple flag.
bool provider_flag(const SignInProviders& providers, const std::string& provider) {
  if (provider == "google") return providers.google;
  if (provider == "microsoft") return providers.microsoft;
  return providers.apple;
}

bool lists(const DesktopBroker& broker, const std::string& provider) {
  for (const std::string& id : broker.providers) {
    if (id == provider) return true;
  }
  return false;
}

}  // namespace

std::string provider_display_name(const std::string& provider) {
  if (provider == "google") return "Google";
  if (provider == "microsoft") return "Microsoft";
  if (provider == "apple") return "Apple";
  return "that provider";
}

std::vector<std::string> read_desktop_providers(const Json& elements) {
  std::vector<std::string> ids;
  if (!elements.is_array()) return ids;
  for (const Json& element : elements) {
    // The type test must come before the text is read. For example, ["google", 7, "Google",
    // "google"] gives "google" twice: the number and the capitalised text are dropped.
    if (element.is_string() && is_provider_id(element.get<std::string>())) {
      ids.push_back(element.get<std::string>());
    }
  }
  return ids;
}

bool is_google_client_id(const std::string& id) {
  if (id.size() < kGoogleClientSuffix.size() || !id.ends_with(kGoogleClientSuffix)) return false;
  // The suffix test above keeps this subtraction from wrapping. With "12-ab" before the suffix,
  // the number is "12" and the name "ab"; "12-a-b" fails, since only the first dash splits and the
  // name may hold none.
  std::string_view head(id.data(), id.size() - kGoogleClientSuffix.size());
  std::size_t dash = head.find('-');
  if (dash == std::string_view::npos) return false;
  std::string_view number = head.substr(0, dash);
  std::string_view name = head.substr(dash + 1);
  return !number.empty() && !name.empty() && all_of(number, is_digit) &&
         all_of(name, is_lower_or_digit);
}

SignInProviders read_sign_in_providers(const Json& document) {
  SignInProviders providers;
  if (!document.is_object()) return providers;
  providers.desktop = read_desktop(document);
  if (const Json* google = member(document, "google")) {
    const Json* id = member(*google, "web_client_id");
    if (id != nullptr && id->is_string()) providers.web_client_id = id->get<std::string>();
  }
  // Needs web_client_id filled in above. This flag gates both routes, so a malformed client id
  // closes Google even when the broker lists it.
  providers.google = enabled(document, "google") && is_google_client_id(providers.web_client_id);
  providers.microsoft = enabled(document, "microsoft");
  providers.apple = enabled(document, "apple");
  return providers;
}

Result<SignInProviders> fetch_sign_in_providers(ServerClient& client) {
  HttpOutcome outcome =
      client.send({"GET", client.settings().accounts_base + kApiPath + "/auth/providers",
                   std::nullopt, true, std::nullopt});
  if (outcome.transport != Transport::ok) return make_error("network");
  // Only 200 is read as a document; a 204, say, answers "providers http 204".
  if (outcome.reply.status != 200) {
    return make_error("providers http " + fmt_uint(outcome.reply.status));
  }
  return read_sign_in_providers(outcome.reply.body);
}

Result<SignInRoute> choose_sign_in_route(const SignInProviders& providers,
                                         const std::string& provider) {
  // Must come before provider_flag, which does not recognise unknown ids.
  if (!is_provider_id(provider)) return make_error("Unknown sign-in option.");
  const bool open = provider_flag(providers, provider);
  // The broker wins over the direct route when both would serve Google.
  if (open && providers.desktop && lists(*providers.desktop, provider)) {
    return SignInRoute(*providers.desktop);
  }
  // Only Google has a route without the broker; an enabled Microsoft or Apple that the broker does
  // not list falls through to the error.
  if (provider == "google" && open) return SignInRoute(GoogleDirect{providers.web_client_id});
  return make_error(provider_display_name(provider) +
                    " sign-in isn't switched on for Corvantis accounts yet. Use email and "
                    "password for now.");
}

Json provider_option_json(const SignInProviders& providers, const std::string& provider) {
  Result<SignInRoute> route = choose_sign_in_route(providers, provider);
  if (!route) return Json{{"available", false}, {"reason", route.error()}};
  const bool broker = std::holds_alternative<DesktopBroker>(route.value());
  return Json{{"available", true}, {"mode", broker ? "broker" : "google_direct"}};
}

Result<Json> list_sign_in_options(const ServerSettings& settings) {
  Result<ServerClient> client = build_http_client(settings);
  if (!client) return std::move(client).take_error();
  Result<SignInProviders> providers = fetch_sign_in_providers(client.value());
  if (!providers) return std::move(providers).take_error();
  Json options = Json::object();
  // A closed provider still gets its entry, so only a failed client or fetch fails the whole
  // reply.
  for (const char* id : {"apple", "google", "microsoft"}) {
    options[id] = provider_option_json(providers.value(), id);
  }
  return options;
}

}  // namespace gearloom
