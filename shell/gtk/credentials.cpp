// The credential store of the desktop: the Secret Service through libsecret.
#include "shell/gtk/credentials.h"

#include <libsecret/secret.h>

namespace gearloom {
namespace {

SecretSchema make_schema() {
  SecretSchema schema{};  // the attribute list ends at the first unnamed entry
  schema.name = "com.ventrisk.corvantis.gearloom.Credential";
  schema.flags = SECRET_SCHEMA_NONE;
  schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
  return schema;
}

const SecretSchema* credential_schema() {
  static const SecretSchema schema = make_schema();
  return &schema;
}

// The attribute table of one entry. It owns copies of its strings: libsecret
// keeps a reference to the table until the asynchronous call has finished,
// long after the caller's strings are gone.
GHashTable* make_attributes(const std::string& service, const std::string& account) {
  GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  g_hash_table_insert(attributes, g_strdup("service"), g_strdup(service.c_str()));
  g_hash_table_insert(attributes, g_strdup("account"), g_strdup(account.c_str()));
  return attributes;
}

void finish_store(GObject*, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  secret_password_store_finish(result, &error);
  g_clear_error(&error);
}

void finish_clear(GObject*, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  secret_password_clear_finish(result, &error);
  g_clear_error(&error);
}

}  // namespace

void store_secret(const std::string& service, const std::string& account,
                  const std::string& secret) {
  GHashTable* attributes = make_attributes(service, account);
  secret_password_storev(credential_schema(), attributes, SECRET_COLLECTION_DEFAULT,
                         "Corvantis Gearloom refresh token", secret.c_str(), nullptr, finish_store,
                         nullptr);
  g_hash_table_unref(attributes);
}

void remove_secret(const std::string& service, const std::string& account) {
  GHashTable* attributes = make_attributes(service, account);
  secret_password_clearv(credential_schema(), attributes, nullptr, finish_clear, nullptr);
  g_hash_table_unref(attributes);
}

}  // namespace gearloom
