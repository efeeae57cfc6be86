// The refresh-token entry in a real Secret Service: stored, replaced and
// removed through the desktop's ordered credential queue, read back with
// libsecret.
// Run by run_with_keyring.sh inside a private session bus with a fresh
// keyring; exits 77 (skipped) when no Secret Service can be reached.
#include <libsecret/secret.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "shell/account/refresh_token.h"
#include "shell/gtk/gtk_platform.h"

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

int fail(const char* what) {
  std::fprintf(stderr, "FAIL: %s\n", what);
  return 1;
}

}  // namespace

// The child's part: queue the removal and end the process at once.
[[noreturn]] void remove_then_exit() {
  gearloom::GtkPlatform platform("com.ventrisk.corvantis.gearloom");
  platform.remove_credential(gearloom::kCredentialService, gearloom::kCredentialAccount);
  platform.finish_credential_calls(std::chrono::seconds(3));
  std::_Exit(0);
}

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "remove-then-exit") remove_then_exit();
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
  using namespace std::chrono_literals;
  {
    gearloom::GtkPlatform platform("com.ventrisk.corvantis.gearloom");
    auto settle = [&] { return platform.finish_credential_calls(20s); };

    platform.store_credential(kCredentialService, kCredentialAccount, "refresh-one");
    if (!settle() || look_up() != "refresh-one")
      return fail("the stored token cannot be read back");
    // Queued without waiting: they land in order.
    platform.store_credential(kCredentialService, kCredentialAccount, "refresh-A");
    platform.store_credential(kCredentialService, kCredentialAccount, "refresh-B");
    if (!settle() || look_up() != "refresh-B") return fail("store A then B does not leave B");
    platform.store_credential(kCredentialService, kCredentialAccount, "x1");
    platform.remove_credential(kCredentialService, kCredentialAccount);
    platform.store_credential(kCredentialService, kCredentialAccount, "x2");
    platform.remove_credential(kCredentialService, kCredentialAccount);
    if (!settle() || look_up()) return fail("store, remove, store, remove leaves an entry");
    // Removing an entry that is not there is not an error the rider sees.
    platform.remove_credential(kCredentialService, kCredentialAccount);
    if (!settle() || look_up()) return fail("a second removal brought the entry back");
    // No length limit: a 1281-character token is stored whole.
    std::string long_token(1281, 't');
    platform.store_credential(kCredentialService, kCredentialAccount, long_token);
    if (!settle() || look_up() != long_token) return fail("a 1281-character token is not stored");
  }

  // A fresh process that ends right after a removal, the way the program
  // ends (the entry holds the long token now).
  pid_t child = fork();
  if (child == 0) {
    execl("/proc/self/exe", argv[0], "remove-then-exit", static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail("the removing process failed");
  if (look_up()) return fail("a process ending right after a removal leaves the entry");
  std::printf("credential entry stored, replaced and removed in order\n");
  return 0;
}
