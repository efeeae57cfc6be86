// The credential store of the desktop: the Secret Service through libsecret.
#include "shell/gtk/credentials.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace gearloom {
namespace {

SecretSchema make_schema() {
  SecretSchema schema{};  // the attribute list ends at the first unnamed entry
  schema.name = "com.ventrisk.corvantis.gearloom.Credential";
  // Without flags the schema name takes part in matching, so changing the name would leave
  // credentials stored earlier out of reach of remove_secret.
  schema.flags = SECRET_SCHEMA_NONE;
  // The two attribute names must equal the keys that make_attributes inserts.
  schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
  return schema;
}

// Built once at the first call and kept for the program's life, so the pointer stays valid.
const SecretSchema* credential_schema() {
  static const SecretSchema schema = make_schema();
  return &schema;
}

// The table owns copies of its keys and values and frees them with itself. The caller releases the
// table with g_hash_table_unref.
GHashTable* make_attributes(const std::string& service, const std::string& account) {
  GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  g_hash_table_insert(attributes, g_strdup("service"), g_strdup(service.c_str()));
  g_hash_table_insert(attributes, g_strdup("account"), g_strdup(account.c_str()));
  return attributes;
}

// Runs one blocking libsecret call with a cancellable that a watchdog
// cancels once the call has taken kCredentialCallLimit.
void run_bounded(const std::function<void(GCancellable*)>& call) {
  GCancellable* cancellable = g_cancellable_new();
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> hold(lock);
    // The predicate covers a call that finished before this wait began, as well as spurious
    // wakeups. An answer after 1 s ends the wait without cancelling; at 10 s without one the call
    // is cancelled.
    if (!finished.wait_for(hold, kCredentialCallLimit, [&] { return done; })) {
      g_cancellable_cancel(cancellable);
    }
  });
  call(cancellable);
  {
    std::lock_guard<std::mutex> hold(lock);
    done = true;
  }
  finished.notify_all();
  // The watchdog uses the cancellable and the locals by reference, so it must have ended before
  // they go.
  watchdog.join();
  g_object_unref(cancellable);
}

}  // namespace

void store_secret(const std::string& service, const std::string& account,
                  const std::string& secret) {
  GHashTable* attributes = make_attributes(service, account);
  run_bounded([&](GCancellable* cancellable) {
    GError* error = nullptr;
    // An item with the same service and account is updated, so a renewed token replaces the old
    // one.
    secret_password_storev_sync(credential_schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                "Corvantis Gearloom refresh token", secret.c_str(), cancellable,
                                &error);
    g_clear_error(&error);
  });
  g_hash_table_unref(attributes);
}

void remove_secret(const std::string& service, const std::string& account) {
  GHashTable* attributes = make_attributes(service, account);
  run_bounded([&](GCancellable* cancellable) {
    GError* error = nullptr;
    // Matches by service and account alone, so the caller need not know the secret.
    secret_password_clearv_sync(credential_schema(), attributes, cancellable, &error);
    g_clear_error(&error);
  });
  g_hash_table_unref(attributes);
}

}  // namespace gearloom
