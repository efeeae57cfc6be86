// The credential store of the desktop: the Secret Service through libsecret,
// under a schema of our own keyed by service and account. Never a file.
#pragma once

#include <chrono>
#include <string>

namespace gearloom {

// The longest one call may take; a call still waiting then is cancelled.
inline constexpr std::chrono::seconds kCredentialCallLimit{10};

// Both block the calling thread until the Secret Service has answered, at
// most kCredentialCallLimit; call them off the window thread (the desktop
// runs them on its ordered credential queue). Failures (no Secret Service,
// a locked keyring, a refusal, the limit) are dropped without a trace.
// There is no length limit on the secret.
void store_secret(const std::string& service, const std::string& account,
                  const std::string& secret);
void remove_secret(const std::string& service, const std::string& account);

}  // namespace gearloom
