// The refresh-token entry in a real Secret Service: stored, replaced and
// removed through the desktop's credential calls, read back with libsecret.
// Run by run_with_keyring.sh inside a private session bus with a fresh
// keyring; exits 77 (skipped) when no Secret Service can be reached.
#include <libsecret/secret.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "shell/gtk/credentials.h"
#include "shell/refresh_token.h"

namespace {

// The entry's schema as other programs see it in the keyring.
const SecretSchema* stored_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "com.ventrisk.corvantis.gearloom.Credential";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

std::optional<std::string> look_up() {
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(stored_schema(), nullptr, &error, "service",
                                              gearloom::kCredentialService, "account",
                                              gearloom::kCredentialAccount, nullptr);
  g_clear_error(&error);
  if (secret == nullptr) return std::nullopt;
  std::string text = secret;
  secret_password_free(secret);
  return text;
}

// The calls are asynchronous: run the main loop until the entry reads as
// expected, for at most ten seconds.
bool wait_for(const std::optional<std::string>& expected) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (look_up() == expected) return true;
    g_usleep(20000);
  }
  return false;
}

int fail(const char* what) {
  std::fprintf(stderr, "FAIL: %s\n", what);
  return 1;
}

}  // namespace

int main() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (service == nullptr) {
    std::printf("SKIP: no Secret Service reachable (%s)\n", error ? error->message : "unknown");
    g_clear_error(&error);
    return 77;
  }
  g_object_unref(service);

  using gearloom::kCredentialAccount;
  using gearloom::kCredentialService;
  gearloom::store_secret(kCredentialService, kCredentialAccount, "refresh-one");
  if (!wait_for("refresh-one")) return fail("the stored token cannot be read back");
  gearloom::store_secret(kCredentialService, kCredentialAccount, "refresh-two");
  if (!wait_for("refresh-two")) return fail("a second store does not replace the first");
  gearloom::remove_secret(kCredentialService, kCredentialAccount);
  if (!wait_for(std::nullopt)) return fail("the entry is still there after removal");
  // Removing an entry that is not there is not an error the rider sees.
  gearloom::remove_secret(kCredentialService, kCredentialAccount);
  if (!wait_for(std::nullopt)) return fail("a second removal brought the entry back");
  std::printf("credential entry stored, replaced and removed\n");
  return 0;
}
