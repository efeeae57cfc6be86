// The credential store of the desktop: the Secret Service through libsecret,
// under a schema of our own keyed by service and account.
#pragma once

#include <string>

namespace gearloom {

// Both start an asynchronous call and return at once; they must be called on
// the main thread. Failures (no Secret Service, a locked keyring, a refusal)
// are dropped without a trace.
void store_secret(const std::string& service, const std::string& account,
                  const std::string& secret);
void remove_secret(const std::string& service, const std::string& account);

}  // namespace gearloom
